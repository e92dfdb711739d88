#include "model/Zone.h"

Zone::Zone() = default;

void Zone::ClampRanges()
{
    uint8_t* bytes[] = {&lowVelocity, &highVelocity, &lowKey, &highKey, &rootKey};
    for (uint8_t* b : bytes)
        if (*b > 127)
            *b = 127;
    if (lowVelocity == 0)
        lowVelocity = 1;
    if (highVelocity == 0)
        highVelocity = 1;
    if (lowKey > highKey) {
        const uint8_t k = lowKey;
        lowKey = highKey;
        highKey = k;
    }
    if (lowVelocity > highVelocity) {
        const uint8_t v = lowVelocity;
        lowVelocity = highVelocity;
        highVelocity = v;
    }
}
