// A profile held in memory. Integers and texts are kept apart: reading a key
// as the other type gives nullopt, as a value not of the asked type does.
// Every write is recorded in order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/profile.h"

namespace qm::test {

class MemoryProfile : public Profile {
public:
    using Value = std::variant<long, std::string>;

    std::optional<long> readInt(std::string_view key) const override
    {
        const auto it = entries.find(key);
        if (it == entries.end() || !std::holds_alternative<long>(it->second))
            return std::nullopt;
        return std::get<long>(it->second);
    }
    std::optional<std::string> readText(std::string_view key) const override
    {
        const auto it = entries.find(key);
        if (it == entries.end() || !std::holds_alternative<std::string>(it->second))
            return std::nullopt;
        return std::get<std::string>(it->second);
    }
    void writeInt(std::string_view key, long value) override { record(key, value); }
    void writeText(std::string_view key, std::string_view value) override { record(key, std::string(value)); }
    bool flush() override
    {
        ++flushes;
        return flushResult;
    }

    bool has(std::string_view key) const { return entries.find(key) != entries.end(); }
    void remove(std::string_view key)
    {
        if (const auto it = entries.find(key); it != entries.end())
            entries.erase(it);
    }

    std::map<std::string, Value, std::less<>> entries;
    std::vector<std::string> writes; // keys in the order written
    int flushes = 0;
    bool flushResult = true;

private:
    void record(std::string_view key, Value value)
    {
        writes.emplace_back(key);
        entries.insert_or_assign(std::string(key), std::move(value));
    }
};

} // namespace qm::test
