#pragma once

#include <cstdint>

// A chained hash table from NUL-terminated names to one pointer value. Names are not copied:
// the tables hold string constants. The table starts with 32 buckets and doubles when the
// entry count reaches 75 % of the bucket count.
class NameTable
{
public:
    NameTable();
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // Hash of a name: h ^= c << s for each byte, with s cycling 0, 1, 2, 3.
    static uint32_t Hash(const char* name);
    static bool NamesEqual(const char* a, const char* b);

    // Prepends the entry to its bucket. False when memory runs out.
    bool Insert(const char* name, void* value);
    void* Find(const char* name) const;
    // Unlinks the first entry with an equal name; false when there is none.
    bool Remove(const char* name);

    int32_t Count() const { return count_; }
    int32_t BucketCount() const { return bucketCount_; }

    // Iteration in bucket order, each chain from its head; the cursor lives in the table.
    // First returns false on an empty table; Next false after the last entry.
    bool First(const char** name, void** value);
    bool Next(const char** name, void** value);

private:
    struct Entry
    {
        Entry* next;
        const char* name;
        void* value;
    };

    void Grow();
    bool Settle(const char** name, void** value);

    Entry** buckets_ = nullptr;
    int32_t bucketCount_ = 0;
    int32_t count_ = 0;
    int32_t cursorBucket_ = 0;
    Entry* cursorEntry_ = nullptr;
};
