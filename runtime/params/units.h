// Unit conversion through the units file "KVN.units": units grouped in domains, each unit
// converting linearly to its domain's base unit, bridges between domains, and expressions
// of prefixed units that the file does not list. The file is read from the current folder,
// else from the platform folder named by the environment variable KVN.
#ifndef KVN_UNITS_H
#define KVN_UNITS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UnitsDatabase UnitsDatabase;
typedef struct Unit Unit;

// Factor and offset such that b = a * factor + offset converts a value a in unit A into
// unit B; 0 after a message when the units cannot be converted.
int GetConvFactUnitToUnit(const char* unitA, const char* unitB, double* factor, double* offset);
// Factor and offset from a unit expression to base units.
int GetConvFact(const char* expression, double* factor, double* offset);
// The factor of one token: a unit, a prefixed unit or a product of such; 1 or 0.
int GetTokenConvFact(const char* token, double* factor);
int AreUnitsInSameDomain(const char* unitA, const char* unitB);
// The first unit of exactly that name, or null.
const Unit* FindUnit(const UnitsDatabase* database, const char* name);
// Builds the database once, from the units file of the current folder or of the directory.
void LoadUnitsDatabase(const char* directory);
void FreeUnitsDatabase(void);
// The unit's conversion-factor text, or "*1" when it has none.
const char* GetUnitConvFactText(const Unit* unit);

#ifdef __cplusplus
}

namespace kvn {

// The database built by LoadUnitsDatabase, or null before.
const UnitsDatabase* unitsDatabase();

} // namespace kvn
#endif

#endif
