// The blend rows of the cross fade and the rule dissolve. Per byte, with o
// the old byte, n the new one and w the old weight x 128 (0..32640):
//   out = n + 2 * floor((o - n) * w / 65536), clamped to 0..255.
// The fast rows give exactly the portable rows' bytes.
#pragma once

#include <cstdint>

using SfBlendRowFn = void (*)(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow, int count,
                              int weight);
// table: the 256 weights; wide: the same weights each spread over four
// 16-bit lanes (see SfSpreadRuleTable), for the fast rows.
using SfRuleRowFn = void (*)(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow, const uint8_t* rule,
                             const uint16_t* table, const uint64_t* wide, int count);

void SfBlendRowPortable(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow, int count, int weight);
void SfRuleRowPortable(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow, const uint8_t* rule,
                       const uint16_t* table, const uint64_t* wide, int count);
void SfSpreadRuleTable(const uint16_t* table, uint64_t* wide);

// The rows for this processor (the pixel pipeline's feature word, so tests
// that force the portable kernels get these too).
SfBlendRowFn SfBlendRow();
SfRuleRowFn SfRuleRow();
