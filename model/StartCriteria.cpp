#include "model/StartCriteria.h"

#include "model/Group.h"

bool StartCriteria::Evaluate(const Group& group)
{
    const StartCriteria* c = group.startCriteria;
    // Without a first condition the chain starts from true joined by "or",
    // so the later records decide only through the links they carry.
    bool v = true;
    int32_t link = kOr;
    if (c[0].mode != kNone) {
        v = c[0].result != 0;
        link = c[0].nextCriteria;
    }
    for (int i = 1; i < kPerGroup; ++i) {
        if (c[i].mode == kNone)
            continue;
        const bool r = c[i].result != 0;
        switch (link) {
        case kAnd: v = v && r; break;
        case kOr: v = v || r; break;
        case kAndNot: v = v && !r; break;
        default: break;
        }
        link = c[i].nextCriteria;
    }
    return v;
}

void StartCriteria::Compact(Group& group)
{
    StartCriteria* c = group.startCriteria;
    int used = 0;
    for (int i = 0; i < kPerGroup; ++i) {
        if (c[i].mode == kNone)
            continue;
        if (i != used) {
            const StartCriteria moving = c[i];
            c[i] = c[used];
            c[used] = moving;
        }
        ++used;
    }
}
