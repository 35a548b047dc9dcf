// Expansion of a file name that begins with an environment variable: $NAME/rest or
// %NAME%/rest (either separator), or the variable alone.
#ifndef KVN_CHECKENVVAR_H
#define KVN_CHECKENVVAR_H

#ifdef __cplusplus
extern "C" {
#endif

// Sets *expanded to a new heap string (the caller frees it) holding the expanded name, or to
// null when the name does not begin with '$' or '%' or cannot be expanded (after a message
// on standard error); the caller then uses the name as it is.
void checkenvvar(const char* name, char** expanded);

#ifdef __cplusplus
}
#endif

#endif
