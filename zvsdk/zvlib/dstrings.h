// Bounded text functions used in place of the unbounded ones of the C library, so that every fixed-size
// text buffer of the engine is filled safely.
#ifndef ZVSDK_ZVLIB_DSTRINGS_H
#define ZVSDK_ZVLIB_DSTRINGS_H

#include <stddef.h>
#include <stdarg.h>

// vsnprintf rules; the output is always terminated. Returns the characters written, or -1 when the
// output was cut (or buffer is null, count is 0 or format is null: then nothing is written).
int zvSnPrintf(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));
int zvVsnPrintf(char* buffer, size_t count, const char* format, va_list args);
// The BSD strlcpy / strlcat contracts: a result of siz or more means the text was cut.
size_t zvStrlCpy(char* dst, const char* src, size_t siz);
size_t zvStrlCat(char* dst, const char* src, size_t siz);
// The strtok_r contract; delim and lasts must not be null.
char* zvStrTok(char* s, const char* delim, char** lasts);
int zvStrCaseCmp(const char* s1, const char* s2);

#endif
