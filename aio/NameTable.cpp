#include "aio/NameTable.h"

#include <cstring>
#include <new>

NameTable::NameTable()
{
    buckets_ = new (std::nothrow) Entry*[32]();
    bucketCount_ = buckets_ ? 32 : 0;
}

NameTable::~NameTable()
{
    for (int32_t b = 0; b < bucketCount_; ++b) {
        Entry* e = buckets_[b];
        while (e) {
            Entry* next = e->next;
            delete e;
            e = next;
        }
    }
    delete[] buckets_;
}

uint32_t NameTable::Hash(const char* name)
{
    uint32_t h = 0;
    uint32_t s = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); c && *c; ++c) {
        h ^= uint32_t(*c) << s;
        s = (s + 1) & 3;
    }
    return h;
}

bool NameTable::NamesEqual(const char* a, const char* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return std::strcmp(a, b) == 0;
}

bool NameTable::Insert(const char* name, void* value)
{
    if (!buckets_)
        return false;
    Entry* e = new (std::nothrow) Entry{nullptr, name, value};
    if (!e)
        return false;
    Entry*& head = buckets_[Hash(name) & uint32_t(bucketCount_ - 1)];
    e->next = head;
    head = e;
    ++count_;
    if (count_ >= bucketCount_ * 75 / 100)
        Grow();
    return true;
}

void NameTable::Grow()
{
    const int32_t newCount = bucketCount_ * 2;
    Entry** fresh = new (std::nothrow) Entry*[newCount]();
    if (!fresh)
        return; // keep the old table: lookups still work, only longer chains
    // Re-insert in iteration order; each moved entry is prepended to its new bucket.
    for (int32_t b = 0; b < bucketCount_; ++b) {
        Entry* e = buckets_[b];
        while (e) {
            Entry* next = e->next;
            Entry*& head = fresh[Hash(e->name) & uint32_t(newCount - 1)];
            e->next = head;
            head = e;
            e = next;
        }
    }
    delete[] buckets_;
    buckets_ = fresh;
    bucketCount_ = newCount;
    cursorBucket_ = 0;
    cursorEntry_ = nullptr;
}

void* NameTable::Find(const char* name) const
{
    if (!buckets_)
        return nullptr;
    for (Entry* e = buckets_[Hash(name) & uint32_t(bucketCount_ - 1)]; e; e = e->next)
        if (NamesEqual(e->name, name))
            return e->value;
    return nullptr;
}

bool NameTable::Remove(const char* name)
{
    if (!buckets_)
        return false;
    Entry** link = &buckets_[Hash(name) & uint32_t(bucketCount_ - 1)];
    for (; *link; link = &(*link)->next) {
        if (NamesEqual((*link)->name, name)) {
            Entry* e = *link;
            if (cursorEntry_ == e)
                cursorEntry_ = e->next;
            *link = e->next;
            delete e;
            --count_;
            return true;
        }
    }
    return false;
}

bool NameTable::Settle(const char** name, void** value)
{
    while (!cursorEntry_ && cursorBucket_ + 1 < bucketCount_)
        cursorEntry_ = buckets_[++cursorBucket_];
    if (!cursorEntry_)
        return false;
    if (name)
        *name = cursorEntry_->name;
    if (value)
        *value = cursorEntry_->value;
    return true;
}

bool NameTable::First(const char** name, void** value)
{
    if (!buckets_)
        return false;
    cursorBucket_ = 0;
    cursorEntry_ = buckets_[0];
    return Settle(name, value);
}

bool NameTable::Next(const char** name, void** value)
{
    if (!cursorEntry_)
        return false;
    cursorEntry_ = cursorEntry_->next;
    return Settle(name, value);
}
