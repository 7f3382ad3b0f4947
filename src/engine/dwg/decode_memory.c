/* LibreDWG's decoder over bytes already in memory. Built into our LibreDWG
 * library (cmake/libredwg.cmake) because its input chain is declared in a
 * header of its own sources that only C reads; the engine opens the file
 * itself (see reader.cpp). */
#include "config.h"

#include <string.h>

#include "bits.h"
#include "decode.h"
#include "velloran_dwg_memory.h"

int velloran_dwg_decode_memory(unsigned char *bytes, size_t size, Dwg_Data *dwg)
{
  Bit_Chain chain;
  memset(&chain, 0, sizeof chain);
  chain.chain = bytes;
  chain.size = size;
  return dwg_decode(&chain, dwg);
}
