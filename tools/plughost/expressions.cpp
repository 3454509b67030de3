// The nodes, statements and units of parsed scripts as made, and the stores
// that hold their nodes from one unit to the next: what the full parser and
// the quick reader of simple lines both make.
#include <algorithm>

#include "tools/plughost/parser.h"

namespace plughost {

const Expression kFreshExpression{};

// Fields are reset one by one so that the strings and vectors keep their memory for the next unit.
// A field added to Statement needs its reset here too, or its old value carries over when
// StartUnit reuses the statement.
void Statement::Clear() {
    type = Type::Empty;
    line = 0;
    column = 1;
    name.clear();
    word = nullptr;
    typeName.clear();
    isNew = false;
    isArray = false;
    downTo = false;
    conditionAtEnd = false;
    until = false;
    exitWhat.clear();
    target = nullptr;
    value = nullptr;
    size = nullptr;
    limit = nullptr;
    step = nullptr;
    condition = nullptr;
    items.clear();
    branches.clear();
    cases.clear();
    body.clear();
    binding = Binding::Unresolved;
    slot = -1;
}

// Moves on to the following block, even if the current one has nodes left. A null next_ means no
// block has been entered yet, so the index stays at 0.
Expression* ExpressionStore::NextBlock() {
    if (next_ != nullptr) ++nodeBlock_;
    if (nodeBlock_ == nodes_.size()) {
        const size_t capacity = nodes_.empty() ? kFirstNodes : std::min(nodes_.back().capacity * 2, kMostNodes);
        nodes_.push_back(NodeBlock{std::make_unique<Expression[]>(capacity), capacity});
    }
    next_ = nodes_[nodeBlock_].nodes.get();
    blockEnd_ = next_ + nodes_[nodeBlock_].capacity;
    return next_++;
}

ExpressionPointer* ExpressionStore::NextList(size_t count) {
    // Blocks too small for count are passed over and stay unused until Clear goes back to the
    // first. The result is the start of the block; listNext_ is left for the caller to move.
    size_t block = listNext_ == nullptr ? 0 : listBlock_ + 1;
    while (block < lists_.size() && lists_[block].capacity < count) ++block;
    if (block == lists_.size()) {
        const size_t grown = lists_.empty() ? kFirstListItems : std::min(lists_.back().capacity * 2, kMostListItems);
        // A list longer than the growth limit still gets one block that holds it whole.
        const size_t capacity = std::max(count, grown);
        lists_.push_back(ListBlock{std::make_unique<ExpressionPointer[]>(capacity), capacity});
    }
    listBlock_ = block;
    listEnd_ = lists_[block].items.get() + lists_[block].capacity;
    return lists_[block].items.get();
}

// The view points into the stored string, which stays put while later texts are added and goes
// away with Clear.
std::string_view ExpressionStore::Keep(std::string text) { return texts_.emplace_front(std::move(text)); }

// Rewinds to the first blocks without freeing them, so pointers from the previous unit must not be
// used afterwards.
void ExpressionStore::Clear() {
    nodeBlock_ = 0;
    next_ = nodes_.empty() ? nullptr : nodes_[0].nodes.get();
    blockEnd_ = nodes_.empty() ? nullptr : next_ + nodes_[0].capacity;
    listBlock_ = 0;
    listNext_ = lists_.empty() ? nullptr : lists_[0].items.get();
    listEnd_ = lists_.empty() ? nullptr : listNext_ + lists_[0].capacity;
    if (!texts_.empty()) texts_.clear();
    names_.clear();
}

Statement* StartUnit(Unit* unit) {
    unit->expressions.Clear();
    unit->procedure.reset();
    if (unit->statements.size() != 1) {
        unit->statements.clear();
        return &unit->statements.emplace_back();
    }
    Statement& statement = unit->statements.front();
    statement.Clear();
    return &statement;
}

}  // namespace plughost
