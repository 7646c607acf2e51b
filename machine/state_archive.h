// The archives that the parts' serialize functions (cpu/cpu_state.h describes
// the calls) are run with: one writes the fields, one counts their bytes, one
// reads them, checking or loading.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorna {

namespace stateField {

template <class T>
struct Stored {
    using type = T;
};
template <class T>
struct Stored<std::atomic<T>> {
    using type = T;
};
// The type a field is stored as (an atomic as its value).
template <class T>
using StoredType = typename Stored<std::remove_const_t<T>>::type;

template <class T>
constexpr uint32_t width = std::is_same_v<StoredType<T>, bool> ? 1 : sizeof(StoredType<T>);
// The largest value a field's width holds.
template <class T>
constexpr uint64_t allOnes = std::is_same_v<StoredType<T>, bool> ? 1 : (uint64_t{1} << (8 * width<T>)) - 1;

template <class T>
StoredType<T> valueOf(const T& field) {
    if constexpr (std::is_same_v<StoredType<T>, std::remove_const_t<T>>) return field;
    else return field.load(std::memory_order_relaxed);
}

template <class T>
void assign(T& field, StoredType<T> value) {
    if constexpr (std::is_same_v<StoredType<T>, T>) field = value;
    else field.store(value, std::memory_order_relaxed);
}

// A stored value as the field's type: a bool is bit 0.
template <class T>
StoredType<T> narrow(uint64_t raw) {
    if constexpr (std::is_same_v<StoredType<T>, bool>) return (raw & 1) != 0;
    else return static_cast<StoredType<T>>(raw);
}

}  // namespace stateField

// Appends the fields to a byte vector.
class FieldWriter {
public:
    explicit FieldWriter(std::vector<uint8_t>& out) : out(out) {}

    template <class T>
    stateField::StoredType<T> field(const T& value, const char*, uint64_t = 0) {
        const auto v = stateField::valueOf(value);
        put(v, stateField::width<T>);
        return v;
    }
    template <class... Flags>
    void flags(const char*, const Flags&... flag) {
        uint32_t bits = 0, bit = 1;
        ((bits |= stateField::valueOf(flag) ? bit : 0, bit <<= 1), ...);
        put(bits, 1);
    }
    void bytes(const uint8_t* data, size_t count, const char*, uint64_t = 0) {
        if (data != nullptr) out.insert(out.end(), data, data + count);
        else out.insert(out.end(), count, 0);
    }
    template <class Message>
    void require(bool, Message&&) {}

    void put(uint64_t value, uint32_t width) {
        for (uint32_t k = 0; k < width; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
    }

private:
    std::vector<uint8_t>& out;
};

// Counts the bytes the fields take.
class FieldCounter {
public:
    size_t size = 0;

    template <class T>
    stateField::StoredType<T> field(const T& value, const char*, uint64_t = 0) {
        size += stateField::width<T>;
        return stateField::valueOf(value);
    }
    template <class... Flags>
    void flags(const char*, const Flags&...) {
        size += 1;
    }
    void bytes(const uint8_t*, size_t count, const char*, uint64_t = 0) { size += count; }
    template <class Message>
    void require(bool, Message&&) {}
};

// Reads the fields from a span of bytes.
//   Check: each field against its largest value; the first that does not fit
//       becomes the problem, "section 'TAG': name is value (at most largest)";
//       the fields are left as they are.
//   Load: the fields take the values read (after a Check found nothing).
//   Mask: the fields take the values read, each masked to its largest (which
//       is all ones): the status file's rule, which refuses nothing.
class FieldReader {
public:
    enum class Mode : uint8_t { Check, Load, Mask };

    // section names the fields in the problem; problem is kept by the caller
    // so that the first problem of several readers wins.
    FieldReader(std::span<const uint8_t> data, Mode mode, std::string section, std::string& problem)
        : data(data), mode(mode), section(std::move(section)), problem(problem) {}

    template <class T>
    stateField::StoredType<T> field(T& value, const char* name, uint64_t largest = stateField::allOnes<T>) {
        uint64_t raw = take(stateField::width<T>);
        if (mode == Mode::Check) note(raw <= largest, name, raw, largest);
        if (mode == Mode::Mask) raw &= largest;
        const auto v = stateField::narrow<T>(raw);
        if (mode != Mode::Check) stateField::assign(value, v);
        return v;
    }
    template <class... Flags>
    void flags(const char* name, Flags&... flag) {
        const uint64_t raw = take(1);
        const uint64_t largest = (uint64_t{1} << sizeof...(Flags)) - 1;
        if (mode == Mode::Check) note(raw <= largest, name, raw, largest);
        if (mode == Mode::Check) return;
        uint64_t bit = 1;
        ((stateField::assign(flag, (raw & bit) != 0), bit <<= 1), ...);
    }
    void bytes(uint8_t* out, size_t count, const char* name, uint64_t largest = 0xFF) {
        if (count > data.size() - at) {
            cutOff();
            return;
        }
        const uint8_t* in = data.data() + at;
        at += count;
        if (mode == Mode::Check && largest < 0xFF) {
            for (size_t k = 0; k < count; ++k)
                if (in[k] > largest) return note(false, name, in[k], largest);
        } else if (mode != Mode::Check && out != nullptr) {
            std::memcpy(out, in, count);
        }
    }
    template <class Message>
    void require(bool fits, Message&& message) {
        if (mode == Mode::Check && !fits && problem.empty()) problem = message();
    }

    // Every byte read, and none past the end.
    bool consumedAll() const { return at == data.size() && !overrun; }

private:
    std::span<const uint8_t> data;
    size_t at = 0;
    Mode mode;
    bool overrun = false;
    std::string section;
    std::string& problem;

    uint64_t take(uint32_t width) {
        if (width > data.size() - at) {
            cutOff();
            return 0;
        }
        uint64_t value = 0;
        for (uint32_t k = 0; k < width; ++k) value |= uint64_t{data[at + k]} << (8 * k);
        at += width;
        return value;
    }
    void cutOff() {
        overrun = true;
        at = data.size();
        if (problem.empty()) problem = "section '" + section + "' is cut off";
    }
    void note(bool fits, const char* name, uint64_t value, uint64_t largest) {
        if (fits || !problem.empty()) return;
        problem = "section '" + section + "': " + name + " is " + std::to_string(value) + " (at most " +
                  std::to_string(largest) + ")";
    }
};

}  // namespace vorna
