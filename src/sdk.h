// JSON values that every command takes and returns.
#pragma once

#include <cstdint>
#include <string>

struct json_object;

// Opaque handle of one JSON value; the null handle is JSON null.
typedef json_object* kroVariant;

kroVariant kroVariantNewNull();
kroVariant kroVariantNewBoolean(int value);
kroVariant kroVariantNewInt(int32_t value);
kroVariant kroVariantNewDouble(double value);
kroVariant kroVariantNewString(const char* utf8);
kroVariant kroVariantNewObject();
kroVariant kroVariantNewArray();

void kroVariantObjectAdd(kroVariant object, const char* key, kroVariant value);
void kroVariantArrayAdd(kroVariant array, kroVariant value);
int kroVariantArrayLength(kroVariant array);
kroVariant kroVariantArrayGetElement(kroVariant array, int index);

bool kroVariantGetBoolean(kroVariant value);
int32_t kroVariantGetInt(kroVariant value);
double kroVariantGetDouble(kroVariant value);
const char* kroVariantGetString(kroVariant value);

const char* kroVariantStringify(kroVariant value);
// Appends the same JSON text to out (for callers that keep a buffer).
void kroVariantStringifyAppend(kroVariant value, std::string& out);
kroVariant kroVariantDeStringify(const char* json);
void kroVariantFree(kroVariant value);

// Kind tests for handlers that must tell values apart.
bool kroVariantIsNull(kroVariant value);
bool kroVariantIsString(kroVariant value);
bool kroVariantIsArray(kroVariant value);
bool kroVariantIsObject(kroVariant value);
// Member of an object, borrowed; the null value when absent.
kroVariant kroVariantObjectGet(kroVariant object, const char* key);
