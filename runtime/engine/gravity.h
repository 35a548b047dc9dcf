/*
 * Declares C access to the shared gravity value; setgravity takes its argument by pointer.
 */
#ifndef KVN_GRAVITY_H
#define KVN_GRAVITY_H

#ifdef __cplusplus
extern "C" {
#endif

double getgravity(void);
void setgravity(const double* g);

#ifdef __cplusplus
}
#endif

#endif
