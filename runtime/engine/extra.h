// Flags that tell submodels and solvers what kind of evaluation is under way.
#ifndef KVN_EXTRA_H
#define KVN_EXTRA_H

#ifdef __cplusplus
extern "C" {
#endif

void setfullresjac(void);
int getfullresjac(void);
void setjacobianeval(void);
void clearjacobianeval(void);
int isjacobianeval(void);
void setlaperturb(void);
void clearlaperturb(void);
int islaperturb(void);
int isoutputorla(void);

#ifdef __cplusplus
}
#endif

#endif
