/* See decode_memory.c. */
#ifndef VELLORAN_DWG_MEMORY_H
#define VELLORAN_DWG_MEMORY_H

#include <stddef.h>

#include <dwg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the DWG in bytes[0, size), which must be followed by a zero byte.
 * The bytes stay the caller's. Returns LibreDWG's error bits. */
int velloran_dwg_decode_memory(unsigned char *bytes, size_t size, Dwg_Data *dwg);

#ifdef __cplusplus
}
#endif

#endif
