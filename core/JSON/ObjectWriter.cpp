/*
 * Prints values directly into one shared text as the calls arrive. A value writer remembers where
 * its text starts, so writing again cuts back to that point and begins anew. The members of open
 * objects are recorded on one shared stack, with a nested object's records above its parent's, so
 * a nested value must be finished before the outer object goes on. A repeated key is printed at
 * the end of the text and then spliced over the earlier value.
 */
#include "JSON/ObjectWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "JSON/JSONWriter.h"
#include "JSON/NumberFormat.h"

namespace ruvel::json {

namespace {

template <class Int>
void appendDecimal(Int value, std::string& text) {
    // 64-bit integers need at most 20 characters, sign included.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// Called before each member and element. Growing four times at a time rather
// than doubling touches and copies less memory on the way to a large document,
// and the untouched end of a large buffer costs no pages. With doubling, the
// chain of freed buffers of each large document also outgrows glibc's trim
// threshold, so the next document page-faults its whole buffer again.
void makeRoom(std::string& text) {
    // With a capacity of 1024 and 800 bytes used, 224 are spare, so the capacity grows to 4096. A
    // longer single append still grows through the string itself.
    if (text.capacity() - text.size() < 256) text.reserve(std::max<std::size_t>(text.capacity() * 4, 1024));
}

void breakLine(detail::Output& out, int level) {
    if (!out.pretty) return;
    out.text.push_back('\n');
    out.text.append(static_cast<std::size_t>(level) * 2, ' ');
}

}  // namespace

// The members of an object that is closed or discarded can no longer be written again.
void ValueWriter::forgetMembers() {
    // The keys are cut first, since their cut point is read from the first record that the next
    // line removes.
    if (out_->members.size() > firstMember_) out_->keys.resize(out_->members[firstMember_].keyAt);
    out_->members.resize(firstMember_);
    memberIndex_.reset();
}

// Returns a position in the shared member list, not one counted from this object's first member.
std::optional<std::size_t> ValueWriter::findMember(std::string_view key) {
    // A small object is searched in place; a large one builds its index once.
    constexpr std::size_t searchedInPlace = 16;
    const auto& members = out_->members;
    const std::string_view keys = out_->keys;
    if (!memberIndex_ && members.size() - firstMember_ <= searchedInPlace) {
        for (std::size_t i = firstMember_; i < members.size(); ++i) {
            if (keys.substr(members[i].keyAt, members[i].keySize) == key) return i;
        }
        return std::nullopt;
    }
    if (!memberIndex_) {
        memberIndex_ = std::make_unique<decltype(memberIndex_)::element_type>();
        for (std::size_t i = firstMember_; i < members.size(); ++i) {
            // The index owns copies of the keys: `keys` may reallocate as it grows, which would
            // leave views dangling.
            memberIndex_->emplace(keys.substr(members[i].keyAt, members[i].keySize), i);
        }
    }
    auto found = memberIndex_->find(key);
    if (found == memberIndex_->end()) return std::nullopt;
    return found->second;
}

void ValueWriter::discard() {
    if (state_ == State::object) forgetMembers();
    // Everything from `start_` on belongs to this value, so cutting there removes nested text as
    // well.
    out_->text.resize(start_);
    count_ = 0;
    state_ = State::empty;
}

std::string& ValueWriter::scalar() {
    discard();
    state_ = State::scalar;
    return out_->text;
}

void ValueWriter::boolean(bool value) { scalar().append(value ? "true" : "false"); }

void ValueWriter::string(std::string_view value) { JSONWriter::writeString(value, scalar()); }

void ValueWriter::integer(std::int64_t value) { appendDecimal(value, scalar()); }

void ValueWriter::unsignedInteger(std::uint64_t value) { appendDecimal(value, scalar()); }

void ValueWriter::float64(double value) {
    // null() also goes through scalar(), so an earlier write is replaced here too.
    if (!std::isfinite(value)) return null();
    NumberFormat::append(value, scalar());
}

void ValueWriter::float32(float value) {
    if (!std::isfinite(value)) return null();
    NumberFormat::append(value, scalar());
}

void ValueWriter::null() { scalar().append("null"); }

// Passing `level_` lines the tree's inner lines up with the surrounding document.
void ValueWriter::value(const JSONValue& value) { JSONWriter::write(value, out_->pretty, level_, scalar()); }

ObjectWriter ValueWriter::object() {
    // A second call on an object continues it; a value in another state is dropped first.
    // `firstMember_` is taken after that, at the current top of the shared list.
    if (state_ != State::object) {
        discard();
        state_ = State::object;
        firstMember_ = out_->members.size();
        out_->text.push_back('{');
    }
    return ObjectWriter(*this);
}

ArrayWriter ValueWriter::array() {
    if (state_ != State::array) {
        discard();
        state_ = State::array;
        out_->text.push_back('[');
    }
    return ArrayWriter(*this);
}

void ValueWriter::finish() {
    switch (state_) {
    case State::empty: out_->text.append("{}"); return;
    case State::scalar: return;
    case State::object:
        // Takes this object's records off the stack, so that the parent's are on top again when
        // close() runs.
        forgetMembers();
        if (count_ > 0) breakLine(*out_, level_);
        out_->text.push_back('}');
        return;
    case State::array:
        if (count_ > 0) breakLine(*out_, level_);
        out_->text.push_back(']');
        return;
    }
}

ValueWriter ObjectWriter::member(std::string_view key) {
    // An existing member gets no comma, key or new record, only a writer that prints at the end of
    // the text.
    if (auto existing = owner_->findMember(key)) {
        // Printed after everything else, then moved into place by close().
        return ValueWriter(*owner_->out_, owner_->level_ + 1, *existing, true);
    }
    return appendMember(key);
}

ValueWriter ObjectWriter::appendMember(std::string_view key) {
    auto& out = *owner_->out_;
    makeRoom(out.text);
    if (owner_->count_++ > 0) out.text.push_back(',');
    breakLine(out, owner_->level_ + 1);
    JSONWriter::writeString(key, out.text);
    out.text.append(out.pretty ? ": " : ":");
    // Pushed before the key is appended, because `keyAt` is the size of `keys` up to now. The
    // value's end is provisional until close() sets it.
    out.members.push_back({out.keys.size(), key.size(), out.text.size(), out.text.size()});
    out.keys.append(key);
    // Keeps an index that is already built complete; before that, findMember() collects the keys
    // itself.
    if (owner_->memberIndex_) owner_->memberIndex_->emplace(key, out.members.size() - 1);
    return ValueWriter(out, owner_->level_ + 1, out.members.size() - 1, false);
}

void ObjectWriter::close(ValueWriter& slot) {
    // Comes first because it drops a nested object's records; the loop below then meets only later
    // members of this object.
    slot.finish();
    auto& out = *owner_->out_;
    auto& member = out.members[slot.member_];
    if (!slot.replacing_) {
        member.valueEnd = out.text.size();
        return;
    }
    // Copied because the next line cuts it off. With {"a":1,"b":2 in the text and 333 written for
    // "a", the 1 is replaced, giving {"a":333,"b":2.
    const std::string value = out.text.substr(slot.start_);
    out.text.resize(slot.start_);
    const std::size_t oldSize = member.valueEnd - member.valueStart;
    out.text.replace(member.valueStart, oldSize, value);
    member.valueEnd = member.valueStart + value.size();
    // Later values have moved by the difference in size, 3 - 1 = 2 in that example; without the
    // shift, replacing "b" next would overwrite the wrong bytes.
    for (std::size_t i = slot.member_ + 1; i < out.members.size(); ++i) {
        (out.members[i].valueStart += value.size()) -= oldSize;
        (out.members[i].valueEnd += value.size()) -= oldSize;
    }
}

// Elements have no key to look up and so get no member record; finish() alone closes them.
ValueWriter ArrayWriter::append() {
    auto& out = *owner_->out_;
    makeRoom(out.text);
    if (owner_->count_++ > 0) out.text.push_back(',');
    breakLine(out, owner_->level_ + 1);
    return ValueWriter(out, owner_->level_ + 1);
}

}  // namespace ruvel::json
