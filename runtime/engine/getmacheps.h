/*
 * Declares the C-callable routine that measures the double rounding step at run time.
 */
#ifndef KVN_GETMACHEPS_H
#define KVN_GETMACHEPS_H

#ifdef __cplusplus
extern "C" {
#endif

double getmacheps(void);

#ifdef __cplusplus
}
#endif

#endif
