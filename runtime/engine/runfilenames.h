// The names of every run file, built from the program name and the -batch suffix, and
// the library version check.
#ifndef KVN_RUNFILENAMES_H
#define KVN_RUNFILENAMES_H

#ifdef __cplusplus
extern "C" {
#endif

#define KVN_LIBRARY_VERSION "LIB1.5.1"

void setrunfilenames(const char* programName, const char* suffix);
const char* getmodelname(void);
const char* getbatchsuffix(void);
const char* getstatename(void);
const char* getssfname(void);
const char* getsimname(void);
const char* getlaname(void);
const char* getjacname(void);
const char* getparamname(void);
const char* getresultsname(void);
const char* getdataname(void);
const char* getgpname(void);
const char* getgp2name(void);
const char* geterrname(void);

void setreload(void);
int getreload(void);
void deletereloadfiles(void);
void clearbatchfilenames(void);
int getreloadext(char** text);

int CheckLibraryVersion(const char* requested);

#ifdef __cplusplus
}
#endif

#endif
