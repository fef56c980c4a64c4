// JSON values that every command takes and returns.
#pragma once

#include "sdktext.h"

#include <cstdint>
#include <string>
#include <string_view>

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
// The same with its length (the bytes up to the first NUL), counted only
// where the value does not know it; an empty view with no data for null.
std::string_view kroVariantGetStringView(kroVariant value);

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

// kroVariantDeStringify, whose big strings (at least bigString bytes of
// JSON, elements of the top-level array) are read without json-c's copies.
kroVariant kroVariantDeStringifyLifting(const char* json, size_t bigString);
// A new string given by its JSON text (one string as kroJsonAppendString
// writes it). Serialised as it stands; its content is decoded only when read.
kroVariant kroVariantNewStringJson(std::string json);
// A new string of the bytes up to their first NUL, kept as its JSON text.
kroVariant kroVariantNewStringBytes(std::string_view utf8);
// out = the JSON text of value, which is freed; a string made from its JSON
// text hands that text over without a copy.
void kroVariantStringifyInto(kroVariant value, std::string& out);
