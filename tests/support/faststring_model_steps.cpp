/*
 * Runs two real instances and two models through the same randomly chosen operations and reports
 * the first point where they differ. The constructor makes the pairs, and each call of Step then
 * draws arguments, an operation and sometimes a planned refusal, applies them to one instance and
 * its model, and checks returned values, request counts and the full state of both pairs. Blocks
 * kept in held_ are offered again to later steps, so one block can be shared between instances on
 * both sides. The first mismatch stays in difference_, and an empty string from Step means that
 * the two sides agree.
 */
#include "tests/support/faststring_model_steps.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace model {

using hostsim::MemoryBlock;
using hostsim::Object;
using hostsim::Request;
using hostsim::String;

namespace {

// Position draws its index with Below(7), so the number of entries and that 7 must change
// together.
const int32_t kExtremes[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};

// What each operation of a step calls, for the description of a difference.
const char* const kOperationNames[] = {
    "AppendString",
    "AppendSectString",
    "AppendFastString",
    "AppendSectFastString",
    "AppendByte",
    "AppendHexNum4",
    "AppendHexByte",
    "AppendShort",
    "AppendInteger",
    "AppendColor",
    "AppendSingle",
    "AppendDouble",
    "AppendMemoryBlock",
    "AppendSectMemoryBlock",
    "AppendSectSource",
    "UseStringAsSource",
    "CopyOfResult",
    "Compact",
    "EnsureMinSize",
    "Delete",
    "InsertString",
    "InsertSectString",
    "ReplaceString",
    "ReplaceSectString",
    "a search",
    "MidEqualsB",
    "GetString or GetSectString",
    "GetFastString",
    "a Get of a value",
    "Length =",
    "Size =",
    "Increment =",
    "FreeSize =",
    "Result (kept)",
    "Result =",
    "Source or Source =",
    "the constructor method",
    "a release of a kept block",
    "Result = Source",
};
// The index of a name is also its case number in Step, so a new operation goes at the end or the
// cases must be renumbered.
constexpr int kOperations = sizeof kOperationNames / sizeof kOperationNames[0];
static_assert(kOperations == 39, "one name for each operation of Step");

// Indexed by the model's RequestKind, so the entries must stay in the order of that enum.
// Otherwise a refusal would be planned for different kinds on the two sides and the counts would
// be compared crosswise.
const Request kRequests[kRequestKinds] = {Request::NewMemoryBlock, Request::BuildString, Request::NewInstance,
                                          Request::PtrToMemoryBlock};

// The instance data as eight words, in the order the class keeps them.
struct Fields {
    // FieldsOf copies 32 raw bytes over this struct, so a field added, moved or resized in the
    // class must be changed here too.
    int32_t length, size, increment;
    // Addresses are held as 32-bit words, which ties this code to a build with 32-bit pointers.
    // Zero stands for nil.
    uint32_t resultBlock, resultData, sourceBlock, sourceData, sourceString;
};

// Returns a copy, so the values stay as they were when later calls change the instance.
Fields FieldsOf(hostsim::Host& host, Object fs) {
    Fields fields;
    std::memcpy(&fields, host.InstanceData(fs), sizeof fields);
    return fields;
}

// A nil block and an empty one both give an empty string, so callers that care about the
// difference must compare nil separately, as Compare does.
std::string BlockBytes(const Block& block) { return block ? std::string(block->begin(), block->end()) : std::string(); }

}  // namespace

// Each real instance is paired with the model of the same index, and both models share one model
// host.
Comparison::Comparison(hostsim::Host& host, Host& modelHost, Choices& choices)
    : host_(host), modelHost_(modelHost), choices_(choices) {
    instances_[0] = host_.New("FastString");
    instances_[1] = host_.New("FastString");
    for (FastString& m : models_) {
        m.Initialise(modelHost_);
        m.Initialise(modelHost_);  // the class constructor, then "FastString()"
    }
    // Step compares the model's counts as totals for one step, so requests made during
    // construction must not remain in them.
    for (int& count : modelHost_.requests) count = 0;
}

// Gives back the references this object owns: its two instances, the blocks still kept, and the
// strings made for arguments.
Comparison::~Comparison() {
    for (Object instance : instances_) host_.Release(instance);
    for (const Held& block : held_) host_.Release(block.block);
    for (String s : strings_) host_.Release(s);
}

// Favours positions around the content's edges. With length 10 the default case draws 0 to 17 and
// returns -3 to 14, so it covers values before the start, inside, and just past the end. The other
// cases give integer extremes, where sums of position and count could overflow, and values up to
// 2999 that often lie beyond the content.
int32_t Comparison::Position(int32_t length) {
    switch (choices_.Below(8)) {
        case 0: return kExtremes[choices_.Below(7)];
        case 1: return static_cast<int32_t>(choices_.Below(3000));
        default: return static_cast<int32_t>(choices_.Below(static_cast<uint32_t>(length + 8))) - 3;
    }
}

// Nil and empty are separate outcomes, because an operation may treat them differently. Other
// texts are mostly under 12 bytes, with an occasional one of up to 399 to force growth.
Text Comparison::PickText() {
    Text text;
    uint32_t choice = choices_.Below(10);
    if (choice == 0) return text;
    text.nil = false;
    // Few distinct bytes make searches and set matches likely. The zero byte shows up code that
    // stops at a terminator, and 0xff shows up code that treats bytes as signed. Below(6) must
    // match the number of entries.
    const char alphabet[] = {'a', 'b', 'c', 'X', '\0', '\xff'};
    size_t length = choice == 1 ? 0 : choice == 2 ? choices_.Below(400) : choices_.Below(12);
    for (size_t i = 0; i < length; ++i) text.bytes.push_back(alphabet[choices_.Below(6)]);
    return text;
}

// The string belongs to strings_ until the destructor, so callers must not release it. Keeping
// them all alive also stops a later string from taking the address of an earlier one, which the
// model relies on when a string is bound as source.
String Comparison::HostText(const Text& text) {
    if (text.nil) return nullptr;
    strings_.push_back(host_.NewString(text.bytes));
    return strings_.back();
}

// A block kept from an earlier step, or nil; sometimes a new one.
Comparison::Held Comparison::PickBlock() {
    if (held_.empty() || choices_.Below(4) == 0) {
        // The nil pair is returned without being stored, so held_ contains only blocks that need a
        // release.
        if (choices_.Below(5) == 0) return Held{nullptr, nullptr};
        // Only the bytes are used, so a nil text gives an empty block here rather than a nil one.
        std::string bytes = PickText().bytes;
        MemoryBlock block = host_.NewMemoryBlockWith(bytes);
        // The host block and the model block start with equal bytes and stay paired. When an
        // instance writes into the one, its model must write into the other, and so sharing is
        // tested as well.
        held_.push_back({block, std::make_shared<Bytes>(bytes.begin(), bytes.end())});
        return held_.back();
    }
    return held_[choices_.Below(static_cast<uint32_t>(held_.size()))];
}

// Takes over the caller's reference, which is released by the step that drops a kept block or by
// the destructor. A nil block holds no reference and is not stored.
void Comparison::Hold(MemoryBlock block, const Block& modelBlock) {
    if (block == nullptr) return;
    held_.push_back({block, modelBlock});
}

// Only the first failure of a step is recorded, since later ones are often its consequences. The
// condition is returned so that checks can be chained and stop early.
bool Comparison::Holds(bool condition, const std::string& what) {
    if (!condition && difference_.empty()) difference_ = name_ + ": " + what;
    return condition;
}

// Both sides widen to 64 bits, so they must come from types of the same signedness: an int32_t of
// -1 and a uint32_t of 0xFFFFFFFF would count as different.
bool Comparison::Same(int64_t plugin, int64_t modelValue, const std::string& what) {
    return Holds(plugin == modelValue,
                 what + " is " + std::to_string(plugin) + ", the model's " + std::to_string(modelValue));
}

bool Comparison::SameBytes(const std::string& plugin, const std::string& modelBytes, const std::string& what) {
    if (plugin == modelBytes) return true;
    // The search is bounded by the shorter string, as mismatch reads the second range as far as
    // the first one goes. For "abc" against "abcde" it gives offset 3.
    size_t at = static_cast<size_t>(
        std::mismatch(plugin.begin(), plugin.begin() + static_cast<long>(std::min(plugin.size(), modelBytes.size())),
                      modelBytes.begin())
            .first -
        plugin.begin());
    std::string detail = what + ": " + std::to_string(plugin.size()) + " bytes, the model's " +
                         std::to_string(modelBytes.size()) + "; first difference at offset " + std::to_string(at);
    // When one string is a prefix of the other, there is no byte at that offset on one side, so
    // only the sizes and the offset are reported.
    if (at < plugin.size() && at < modelBytes.size()) {
        detail += " (" + std::to_string(static_cast<uint8_t>(plugin[at])) + ", the model's " +
                  std::to_string(static_cast<uint8_t>(modelBytes[at])) + ")";
    }
    return Holds(false, detail);
}

// A block's bytes against the model's, compared in place; the strings are
// made only to describe a difference.
bool Comparison::SameBlock(MemoryBlock block, const Block& modelBlock, const std::string& what) {
    const uint8_t* data = host_.Data(block);
    // A size word of zero or less counts as no bytes, because a negative one would turn into a
    // huge size_t.
    const size_t size = data == nullptr || host_.SizeWord(block) <= 0 ? 0 : static_cast<size_t>(host_.SizeWord(block));
    const size_t modelSize = modelBlock ? modelBlock->size() : 0;
    // The size test comes before memcmp, since with no bytes either pointer may be null.
    if (size == modelSize && (size == 0 || std::memcmp(data, modelBlock->data(), size) == 0)) return true;
    return SameBytes(host_.Bytes(block), BlockBytes(modelBlock), what);
}

// Every field and byte of an instance against its model.
bool Comparison::Compare(Object fs, const FastString& m, const std::string& what) {
    // The chain stops at the first difference. FreeSize is not stored in the model, so its
    // expected value is worked out as size minus length.
    if (!Same(host_.Get<int32_t>(fs, "Length"), m.length, what + " Length") ||
        !Same(host_.Get<int32_t>(fs, "Size"), m.size, what + " Size") ||
        !Same(host_.Get<int32_t>(fs, "Increment"), m.increment, what + " Increment") ||
        !Same(host_.Get<int32_t>(fs, "FreeSize"), m.size - m.length, what + " FreeSize")) {
        return false;
    }
    // Reading the property hands over a reference. The outcome is therefore kept in a variable and
    // the block released before any return.
    MemoryBlock result = host_.Get<MemoryBlock>(fs, "Result");
    // The content and the spare capacity.
    bool same = Same(result == nullptr, !m.result, what + " Result is nil") &&
                SameBlock(result, m.result, what + " Result");
    host_.Release(result);
    if (!same) return false;
    MemoryBlock source = host_.Get<MemoryBlock>(fs, "Source");
    // Nil is checked on its own because SameBlock treats a nil block and an empty block as equal.
    same = Same(source == nullptr, !m.source, what + " Source is nil") && SameBlock(source, m.source, what + " Source");
    host_.Release(source);
    if (!same || !Consistent(fs, what)) return false;
    // No property read here tells whether a string is bound, so the raw field is compared with the
    // model's flag.
    return Same(FieldsOf(host_, fs).sourceString != 0, m.holdsString, what + " holds a string");
}

// Fields and accessors agree: the data pointers are the blocks' own.
bool Comparison::Consistent(Object fs, const std::string& what) {
    // Reads the raw words rather than the properties, so a stale data pointer is found even when
    // the accessors still return the expected values.
    Fields fields = FieldsOf(host_, fs);
    MemoryBlock result = reinterpret_cast<MemoryBlock>(fields.resultBlock);
    MemoryBlock source = reinterpret_cast<MemoryBlock>(fields.sourceBlock);
    // The checks run in order and stop at the first that fails. The size is compared with the
    // block's only when there is a result block.
    return Holds(0 <= fields.length && fields.length <= fields.size, what + " length outside 0 .. size") &&
           Holds(fields.increment >= 1, what + " increment below 1") &&
           Holds(fields.resultData == reinterpret_cast<uint32_t>(host_.Data(result)),
                 what + " result data is not the result block's") &&
           Holds(result == nullptr || fields.size == host_.SizeWord(result),
                 what + " size is not the result block's") &&
           Holds(fields.sourceData == reinterpret_cast<uint32_t>(host_.Data(source)),
                 what + " source data is not the source block's");
}

// What a call that was refused a request must leave untouched: the fields and
// every byte of the capacity, read through the instance's own pointer.
std::string Comparison::Snapshot(Object fs) {
    // The pointer words are part of the snapshot, so moving to another block counts as a change
    // even when its bytes are equal.
    Fields fields = FieldsOf(host_, fs);
    std::string capacity;
    // Covers size bytes, not just length, so a write into the spare capacity is noticed too. With
    // no result data the snapshot is the fields alone.
    if (fields.resultData != 0) {
        capacity.assign(reinterpret_cast<const char*>(fields.resultData), static_cast<size_t>(fields.size));
    }
    return std::string(reinterpret_cast<const char*>(&fields), sizeof fields) + capacity;
}

// Returns an empty string when both sides agree, otherwise a description of the first difference.
// What is done depends only on the draws and the state left by earlier steps, so adding, removing
// or reordering a draw changes what a given sequence of choices does.
std::string Comparison::Step(int step) {
    difference_.clear();
    const int target = static_cast<int>(choices_.Below(2));
    // May equal target, so an instance is sometimes appended to itself.
    const int otherIndex = static_cast<int>(choices_.Below(2));
    Object fs = instances_[target];
    FastString& m = models_[target];
    Object other = instances_[otherIndex];
    const FastString* otherModel = &models_[otherIndex];
    const bool otherIsNil = choices_.Below(8) == 0;
    // All three are drawn whether or not the operation uses them, and before anything changes, so
    // they are relative to the length at the start of the step.
    int32_t a = Position(m.length), b = Position(m.length), c = Position(m.length);
    const Text text = PickText();
    // Made before the counts are read and a refusal is planned, so creating the argument affects
    // neither.
    String s = HostText(text);
    const int operation = static_cast<int>(choices_.Below(kOperations));
    // Starts every difference message and carries the drawn arguments, so a failing step can be
    // recognised from the text alone.
    name_ = "step " + std::to_string(step) + " operation " + std::to_string(operation) + " " +
            kOperationNames[operation] + " on instance " + std::to_string(target) + " (" + std::to_string(a) + ", " +
            std::to_string(b) + ", " + std::to_string(c) + ")";
    // The host's counts run on from step to step, so the step's own share is found by subtracting
    // these.
    int requestsBefore[kRequestKinds];
    for (int k = 0; k < kRequestKinds; ++k) requestsBefore[k] = host_.RequestCount(kRequests[k]);
    // Plans a single refusal, identically on both hosts. Kind 0, a new memory block, is favoured.
    // With after 0 the first request of the kind fails, and with 1 one request passes and the next
    // fails.
    if (choices_.Below(4) == 0) {
        int kind = choices_.Below(3) == 0 ? static_cast<int>(choices_.Below(kRequestKinds)) : 0;
        int after = static_cast<int>(choices_.Below(2));
        modelHost_.failKind = static_cast<RequestKind>(kind);
        modelHost_.failAfter = after;
        host_.FailNext(kRequests[kind], 1, after);
        name_ += ", request kind " + std::to_string(kind) + " refused after " + std::to_string(after);
    }
    const int failuresBefore = modelHost_.failures;
    const std::string before = Snapshot(fs);
    // Set by the operations that may leave the instance altered even though a request was refused.
    // The others must leave it exactly as in the snapshot.
    bool mayChangeOnFailure = false;
    switch (operation) {
        case 0:
            host_.CallMethod<void>(fs, "AppendString", s);
            m.AppendString(modelHost_, text);
            break;
        case 1:
            host_.CallMethod<void>(fs, "AppendSectString", s, a, b);
            m.AppendSectString(modelHost_, text, a, b);
            break;
        case 2:
            host_.CallMethod<void>(fs, "AppendFastString", otherIsNil ? nullptr : other);
            m.AppendFastString(modelHost_, otherIsNil ? nullptr : otherModel);
            break;
        case 3:
            host_.CallMethod<void>(fs, "AppendSectFastString", otherIsNil ? nullptr : other, a, b);
            m.AppendSectFastString(modelHost_, otherIsNil ? nullptr : otherModel, a, b);
            break;
        case 4:
            host_.CallMethod<void>(fs, "AppendByte", a);
            // Only the low byte is kept: 300 appends 44.
            m.AppendValue(modelHost_, {static_cast<uint8_t>(a)});
            break;
        case 5: {
            // Runs from -20 to 19, so values that are no hex digit are covered too. The formula
            // does not clamp: 10 gives 65 ('A'), 19 gives 74 ('J') and -20 gives 28.
            int32_t digit = static_cast<int32_t>(choices_.Below(40)) - 20;
            host_.CallMethod<void>(fs, "AppendHexNum4", digit);
            m.AppendValue(modelHost_, {static_cast<uint8_t>(digit + (digit <= 9 ? 48 : 55))});
            break;
        }
        case 6: {
            int32_t value = static_cast<int32_t>(choices_.Below(600)) - 300;
            // The remainder takes the sign of the value, and the model depends on that. 255 splits
            // into 15 and 15 and appends "FF", while -1 splits into high 0 and low -1 and appends
            // the bytes 48 and 47.
            int32_t low = value % 16, high = (value - low) / 16;
            host_.CallMethod<void>(fs, "AppendHexByte", value);
            m.AppendValue(modelHost_, {static_cast<uint8_t>(high + (high <= 9 ? 48 : 55)),
                                       static_cast<uint8_t>(low + (low <= 9 ? 48 : 55))});
            break;
        }
        case 7:
            host_.CallMethod<void>(fs, "AppendShort", a);
            // Low byte first, with the upper half dropped: 0x1234 appends 0x34 and then 0x12.
            m.AppendValue(modelHost_, {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8)});
            break;
        case 8:
        case 9: {
            // Integer and color share one expectation, the four bytes with the lowest first.
            Bytes bytes = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                           static_cast<uint8_t>(a >> 24)};
            if (operation == 8) host_.CallMethod<void>(fs, "AppendInteger", a);
            else host_.CallMethod<void>(fs, "AppendColor", static_cast<uint32_t>(a));
            m.AppendValue(modelHost_, bytes);
            break;
        }
        case 10: {
            // Dividing by 7 mostly gives fractions that have to be rounded, so the whole bit
            // pattern is exercised. The bytes are copied, not converted.
            float value = static_cast<float>(a) / 7.0f;
            Bytes bytes(4);
            std::memcpy(bytes.data(), &value, 4);
            host_.CallMethod<void>(fs, "AppendSingle", value);
            m.AppendValue(modelHost_, bytes);
            break;
        }
        case 11: {
            double value = static_cast<double>(a) / 3.0;
            Bytes bytes(8);
            std::memcpy(bytes.data(), &value, 8);
            host_.CallMethod<void>(fs, "AppendDouble", value);
            m.AppendValue(modelHost_, bytes);
            break;
        }
        case 12: {
            // The block can be the instance's own result, kept by an earlier step, so appending a
            // block to itself is covered.
            Held block = PickBlock();
            host_.CallMethod<void>(fs, "AppendMemoryBlock", block.block);
            m.AppendMemoryBlock(modelHost_, block.modelBlock);
            break;
        }
        case 13: {
            Held block = PickBlock();
            host_.CallMethod<void>(fs, "AppendSectMemoryBlock", block.block, a, b);
            m.AppendSectMemoryBlock(modelHost_, block.modelBlock, a, b);
            break;
        }
        case 14:
            host_.CallMethod<void>(fs, "AppendSectSource", a, b);
            m.AppendSectSource(modelHost_, a, b);
            break;
        case 15:
            host_.CallMethod<void>(fs, "UseStringAsSource", s);
            m.UseStringAsSource(modelHost_, text);
            mayChangeOnFailure = true;
            break;
        case 16: {
            MemoryBlock copy = host_.CallMethod<MemoryBlock>(fs, "CopyOfResult");
            Bytes expected;
            bool made = m.CopyOfResult(modelHost_, &expected);
            // The bytes are compared only when both sides agree on whether a copy was made. The
            // copy is released either way.
            if (Same(copy != nullptr, made, "a copy made")) {
                SameBytes(host_.Bytes(copy), std::string(expected.begin(), expected.end()), "the copy");
            }
            host_.Release(copy);
            break;
        }
        case 17:
            host_.CallMethod<void>(fs, "Compact");
            m.Compact(modelHost_);
            break;
        case 18:
            host_.CallMethod<void>(fs, "EnsureMinSize", a);
            m.EnsureMinSize(modelHost_, a);
            break;
        case 19:
            host_.CallMethod<void>(fs, "Delete", a, b);
            m.Delete(a, b);
            break;
        case 20:
            host_.CallMethod<void>(fs, "InsertString", s, a);
            m.InsertString(modelHost_, text, a);
            break;
        case 21:
            host_.CallMethod<void>(fs, "InsertSectString", s, a, b, c);
            m.InsertSectString(modelHost_, text, a, b, c);
            break;
        case 22:
            host_.CallMethod<void>(fs, "ReplaceString", s, a);
            m.ReplaceString(modelHost_, text, a);
            break;
        case 23:
            host_.CallMethod<void>(fs, "ReplaceSectString", s, a, b, c);
            m.ReplaceSectString(modelHost_, text, a, b, c);
            break;
        case 24: {
            const char* const methods[] = {"OutCharSet", "OutRevCharSet", "InCharSet", "InRevCharSet",
                                           "InStrB",     "InRevStrB",     "InByte",    "InRevByte"};
            std::string method = methods[choices_.Below(8)];
            // The byte searches take c and the others take the string. The model is given both and
            // chooses by the method's name.
            int32_t found = method.find("Byte") != std::string::npos ? host_.CallMethod<int32_t>(fs, method, a, b, c)
                                                                     : host_.CallMethod<int32_t>(fs, method, a, b, s);
            Same(found, m.Search(method, a, b, text, c), method);
            break;
        }
        case 25: {
            // Patterns taken from the content as often as not, so that some match.
            Text pattern = text;
            if (choices_.Below(2) == 0 && m.length > 0) {
                // The offset counts from 0 and the section is at most 4 bytes, cut short at the
                // end of the content.
                int32_t from = static_cast<int32_t>(choices_.Below(static_cast<uint32_t>(m.length)));
                pattern.nil = false;
                pattern.bytes = m.Content().substr(static_cast<size_t>(from), choices_.Below(5));
                // These two draws line up count and position with the pattern, so that equality is
                // really reached. Positions count from 1, so a pattern taken from offset 2 is
                // looked for at 3.
                if (choices_.Below(2) == 0) b = static_cast<int32_t>(pattern.bytes.size());
                if (choices_.Below(2) == 0) a = from + 1;
            }
            bool equal = host_.CallMethod<bool>(fs, "MidEqualsB", a, b, HostText(pattern));
            // The message repeats a and b because they may have changed since name_ was built.
            Same(equal, m.MidEquals(a, b, pattern),
                 "MidEqualsB(" + std::to_string(a) + ", " + std::to_string(b) + ", \"" + pattern.bytes + "\")");
            break;
        }
        case 26: {
            bool whole = choices_.Below(3) == 0;
            String got = whole ? host_.CallMethod<String>(fs, "GetString")
                               : host_.CallMethod<String>(fs, "GetSectString", a, b);
            std::string expected;
            // GetString is expected to behave as a section from position 1 over the whole length.
            bool made = m.Section(modelHost_, whole ? 1 : a, whole ? m.length : b, &expected);
            if (Same(got != nullptr, made, whole ? "a GetString made" : "a GetSectString made")) {
                SameBytes(host_.Text(got), expected, "the string");
            }
            host_.Release(got);
            break;
        }
        case 27: {
            Object piece = host_.CallMethod<Object>(fs, "GetFastString", a, b);
            FastString expected;
            bool made = m.GetFastString(modelHost_, a, b, &expected);
            // The new instance gets the same full comparison as the two permanent ones, and is
            // released afterwards in either case.
            if (Same(piece != nullptr, made, "a GetFastString made") && piece != nullptr) {
                Compare(piece, expected, "the GetFastString");
            }
            host_.Release(piece);
            break;
        }
        case 28: {
            const char* const readers[] = {"GetByte", "GetShort", "GetInteger", "GetColor", "GetSingle", "GetDouble"};
            const int32_t widths[] = {1, 2, 4, 4, 4, 8};
            int reader = static_cast<int>(choices_.Below(6));
            // Half of the offsets fall within the last few bytes, where a wide value can start
            // inside the content and run past its end.
            int32_t offset = choices_.Below(2) == 0 ? a : m.length - static_cast<int32_t>(choices_.Below(10));
            Bytes bytes = m.ValueAt(offset, widths[reader]);
            uint8_t raw[8] = {};
            // ValueAt returns nothing for a value that does not fit, and raw then stays zero, so
            // the expected reading is 0.
            std::copy(bytes.begin(), bytes.end(), raw);
            const std::string call = std::string(readers[reader]) + "(" + std::to_string(offset) + ")";
            if (reader == 0) {
                Same(host_.CallMethod<int32_t>(fs, readers[reader], offset), raw[0], call);
            }
            if (reader == 1) {
                // A short is read as signed: the bytes 0xFF 0xFF must give -1, not 65535.
                int16_t value;
                std::memcpy(&value, raw, 2);
                Same(host_.CallMethod<int32_t>(fs, readers[reader], offset), value, call);
            }
            if (reader == 2 || reader == 3) {
                uint32_t value;
                std::memcpy(&value, raw, 4);
                Same(host_.CallMethod<uint32_t>(fs, readers[reader], offset), value, call);
            }
            if (reader == 4) {
                float value, got = host_.CallMethod<float>(fs, readers[reader], offset);
                std::memcpy(&value, raw, 4);
                // NaN is unequal to itself, so two NaNs are accepted as a match. Arbitrary content
                // bytes can easily form one.
                Holds(got == value || (std::isnan(got) && std::isnan(value)), call + " differs from the model's");
            }
            if (reader == 5) {
                double value, got = host_.CallMethod<double>(fs, readers[reader], offset);
                std::memcpy(&value, raw, 8);
                Holds(got == value || (std::isnan(got) && std::isnan(value)), call + " differs from the model's");
            }
            break;
        }
        case 29:
            host_.Set(fs, "Length", a);
            m.SetLength(modelHost_, a);
            break;
        case 30:
            host_.Set(fs, "Size", a);
            m.SetSize(modelHost_, a);
            break;
        case 31: {
            // Small increments make later appends grow the block often. Zero and negative values
            // test the lower bound of 1.
            int32_t value = choices_.Below(3) == 0 ? a : static_cast<int32_t>(choices_.Below(64));
            host_.Set(fs, "Increment", value);
            m.SetIncrement(value);
            break;
        }
        case 32:
            host_.Set(fs, "FreeSize", a);
            m.SetFreeSize(modelHost_, a);
            break;
        case 33: Hold(host_.Get<MemoryBlock>(fs, "Result"), m.result); break;
        // The kept block is still the instance's result, so later steps can pass it back as an
        // argument, assign it elsewhere, or change its bytes through the instance.
        case 34: {
            Held block = PickBlock();
            host_.Set(fs, "Result", block.block);
            m.SetResult(block.modelBlock);
            break;
        }
        case 35: {
            if (choices_.Below(2) == 0) {
                Hold(host_.Get<MemoryBlock>(fs, "Source"), m.source);
            } else {
                Held block = PickBlock();
                host_.Set(fs, "Source", block.block);
                m.SetSource(block.modelBlock);
            }
            break;
        }
        case 36: {
            const bool withString = choices_.Below(2) == 0;
            if (withString) {
                host_.CallMethod<void>(fs, "FastString", s);
            } else {
                host_.CallMethod<void>(fs, "FastString");
            }
            // The constructor runs here on an instance already in use, so the model first lets go
            // of what it holds and then starts afresh.
            m.ReleaseHeld();
            m.Initialise(modelHost_);
            if (withString) m.AppendString(modelHost_, text);
            // The old content is gone before the text is appended, so a refusal cannot bring back
            // the earlier state.
            mayChangeOnFailure = true;
            break;
        }
        case 38: {
            // fs.Result = fs.Source: the result becomes the source, a bound string's view included.
            MemoryBlock source = host_.Get<MemoryBlock>(fs, "Source");
            if (source != nullptr) host_.Set(fs, "Result", source);
            host_.Release(source);
            // The model is called for a nil source as well, while the host's property is then not
            // set. The two stay equal only as long as SetResult with nil leaves the model
            // unchanged.
            m.SetResult(m.source);
            break;
        }
        // Reached by operation 37, the one number without a case of its own. It gives up only the
        // test's reference, so an instance still using the block must keep it alive itself.
        default:
            if (!held_.empty()) {
                size_t which = choices_.Below(static_cast<uint32_t>(held_.size()));
                host_.Release(held_[which].block);
                held_.erase(held_.begin() + static_cast<long>(which));
            }
            break;
    }
    // A planned refusal may not have been used up. It is cleared on both sides before the
    // comparison, so it cannot strike there or in the next step.
    host_.ClearFaults();
    modelHost_.failAfter = -1;
    bool requestsAgree = true;
    for (int k = 0; k < kRequestKinds; ++k) {
        // After the first disagreement the comparison is skipped, but the loop goes on so that
        // every model count is back to zero for the next step.
        requestsAgree = requestsAgree && Same(host_.RequestCount(kRequests[k]) - requestsBefore[k],
                                              modelHost_.requests[k], "requests of kind " + std::to_string(k));
        modelHost_.requests[k] = 0;
    }
    if (!requestsAgree) return difference_;
    // A step that could not get what it asked for left the instance as it was.
    if (modelHost_.failures != failuresBefore && !mayChangeOnFailure) {
        Holds(Snapshot(fs) == before, "the instance changed although a request was refused");
    }
    // Both instances are compared although only one was the target, because they may share blocks
    // and the other must change just as its model did.
    if (difference_.empty()) Compare(instances_[0], models_[0], "first instance");
    if (difference_.empty()) Compare(instances_[1], models_[1], "second instance");
    return difference_;
}

}  // namespace model
