// What the resistors EBR01 and EBR02 share: the resistance from one of three references.
#ifndef KVN_RESISTOR_H
#define KVN_RESISTOR_H

namespace kvn {

// rp: resistance, resistivity, conductivity, length (mm), section (mm²). Converts length and
// section to m and m² in place, then gives the resistance of the reference type (1 the
// resistance itself, 2 from resistivity, 3 from conductivity).
double referenceResistance(double* rp, int type);

// The warning of a negative resistance, printed by the check once for the run.
constexpr const char* kNegativeResistanceWarning =
    "\nResistance value is negative: it corresponds to energy supply from outside world.\n"
    "So as not to slow down the simulation, this warning will be issued only once.\n";

} // namespace kvn

#endif
