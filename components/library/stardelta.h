// What the star/delta converters EMDSDU01, EMDSDI01 and EMDSDRMS01 share: the winding
// connection, given as a number or, when that number is 0, by the integer option.
#ifndef KVN_STARDELTA_H
#define KVN_STARDELTA_H

namespace kvn {

// rp[0]: 1.0 star, another non-zero value delta, 0 to let ip[0] decide (1 star, 2 delta).
bool deltaConnection(const double* rp, const int* ip);

// Star: each output is the input of the same winding.
void passStar(double* o3, double* o2, double* o1, const double* u1, const double* u2,
              const double* u3);

// The check of the converters: the integer option and the closing lines of the type.
void checkWindingConnection(const char* type, const int* instance, const int* ip);

} // namespace kvn

#endif
