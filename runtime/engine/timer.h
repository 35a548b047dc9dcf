// Processor-time clock and the tick time that paces console and results flushes.
#ifndef KVN_TIMER_H
#define KVN_TIMER_H

#ifdef __cplusplus
extern "C" {
#endif

double timer(int mode);
double gettimervalue(void);
void printcputime(double seconds);
double ticktime(void);

#ifdef __cplusplus
}
#endif

#endif
