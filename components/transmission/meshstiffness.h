// Stiffness of a tooth mesh along the mesh cycle: one or two tooth pairs in contact, each with
// a parabolic stiffness profile, k2 at the ends of its contact and k1 at its middle.
#ifndef KVN_MESHSTIFFNESS_H
#define KVN_MESHSTIFFNESS_H

#ifdef __cplusplus
extern "C" {
#endif

// One pair at position x in [0, eps] of its contact, eps the contact ratio.
double mesh_stiffness_profile(const double* x, const double* k1, const double* k2,
                              const double* eps);
// The mesh at position p in pitch units; zone 1 while two pairs are in contact (their sum
// times phi), 0 with one. The zone changes only in initialising evaluations; otherwise a
// crossing is reported as a discontinuity.
double mesh_stiffness(const double* p, const double* k1, const double* k2, const double* eps,
                      const double* phi, int* zone);
// The mean of mesh_stiffness over one cycle.
double mesh_stiffness_mean(const double* k1, const double* k2, const double* eps,
                           const double* phi);

#ifdef __cplusplus
}
#endif

#endif
