// ZFS_1DOF: force source of a one-degree-of-freedom port. Its value is read straight into its slot.
#include "checkonly.h"

extern "C" void zfs_1dof_check(const int*, double*) {}
