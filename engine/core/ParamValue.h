#pragma once

#include <cstdint>

// The read mode of GetParameter. Ids 2..158 act on it (any other value is a failed read); ids
// 159..279 answer their raw form in every mode.
enum class ParamMode : int32_t {
    Raw = 1,
    Normalized = 2,
    Text = 3,
};

// One parameter value cell. Reads fill the member that the id and mode call for: a float, an
// int, a text pointer, or a flag in bytes[0]. A failed read is all zero bits (0.0, 0, null).
// Writes pass the new value the same way: float ids read `asFloat`, byte ids read the low 8
// bits of `asInt`, so the float 1.0 passed to a byte id stores 0.
union ParamValue {
    uint8_t bytes[8] = {};
    float asFloat;
    int32_t asInt;
    const char* text;

    static ParamValue Zero() { return ParamValue{}; }
    static ParamValue Float(float value)
    {
        ParamValue cell;
        cell.asFloat = value;
        return cell;
    }
    static ParamValue Int(int32_t value)
    {
        ParamValue cell;
        cell.asInt = value;
        return cell;
    }
    // Only the first byte is set; the rest of the cell stays zero.
    static ParamValue Flag(uint8_t value)
    {
        ParamValue cell;
        cell.bytes[0] = value;
        return cell;
    }
    static ParamValue Text(const char* value)
    {
        ParamValue cell;
        cell.text = value;
        return cell;
    }

    // True when every byte is zero: the failed read.
    bool IsZero() const
    {
        for (uint8_t byte : bytes) {
            if (byte != 0)
                return false;
        }
        return true;
    }
};

static_assert(sizeof(ParamValue) == 8);
