/*
 * Turns a filter tree into a row mask and applies that mask to a batch. Evaluation starts at the
 * root and recurses: And, Or and Not evaluate their children and combine the masks, while the
 * leaves look up a column by name, check its type and hand the comparison to a columnar kernel.
 * The first error met on the way ends the evaluation and is returned in place of a mask. Nothing
 * is stored between calls, so one expression can be evaluated against batch after batch.
 */
#include "model/query/filter.h"

#include <fmt/format.h>

#include "columnar/builder.h"
#include "columnar/compute.h"

namespace plenrow::model::query {

using columnar::ArrayPtr;
using columnar::TypeId;

namespace {

// Joins several lambdas into one visitor by inheriting each one's call operator, so std::visit
// picks the lambda by the type of the alternative held. An alternative added to a variant without
// a matching lambda fails to compile.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// Turns the null pointer of an absent column into an error, so callers can dereference the array
// they get without a check.
Result<ArrayPtr> find_column(const columnar::RecordBatch& batch, const std::string& name) {
  ArrayPtr column = batch.column_by_name(name);
  if (!column) return fail(fmt::format("Column '{}' not found in record batch", name));
  return column;
}

// A dictionary column is judged by the type of its values, not of its keys: a dictionary of
// strings is text, a dictionary of integers is not.
bool is_text_column(const columnar::DataType& type) {
  if (type.id() == TypeId::Utf8 || type.id() == TypeId::LargeUtf8) return true;
  if (type.id() != TypeId::Dictionary) return false;
  auto v = type.value_type()->id();
  return v == TypeId::Utf8 || v == TypeId::LargeUtf8;
}

// The wording used in the error messages of evaluate_compare_condition. The switch has no default,
// so a compiler that checks enum switches can point out an enumerator added without a case.
std::string_view op_word(CompareOp op) {
  switch (op) {
    case CompareOp::Eq: return "equality";
    case CompareOp::Ne: return "inequality";
    case CompareOp::Gt: return "greater than";
    case CompareOp::Ge: return "greater than or equal";
    case CompareOp::Lt: return "less than";
    case CompareOp::Le: return "less than or equal";
  }
  return "";
}

// Maps enumerator by enumerator rather than by a cast, so the two enums need not declare their
// values in the same order.
columnar::CompareOp to_kernel(CompareOp op) {
  switch (op) {
    case CompareOp::Eq: return columnar::CompareOp::Eq;
    case CompareOp::Ne: return columnar::CompareOp::Ne;
    case CompareOp::Gt: return columnar::CompareOp::Gt;
    case CompareOp::Ge: return columnar::CompareOp::Ge;
    case CompareOp::Lt: return columnar::CompareOp::Lt;
    case CompareOp::Le: return columnar::CompareOp::Le;
  }
  return columnar::CompareOp::Eq;
}

}  // namespace

const std::string& FilterCondition::column() const {
  // The lambda's return type must stay spelled out: a deduced one would be a copy, and the
  // function would return a reference to a dead temporary. The reference lives as long as the
  // condition does.
  return std::visit([](const auto& t) -> const std::string& { return t.column; }, test);
}

// Adds to the set without clearing it, so the columns of several expressions can be gathered in
// one. A column used twice appears once: A = "1" and (B > 5 or A = "2") gives {A, B}. All reads no
// column and adds none.
void FilterExpr::collect_columns(std::set<std::string>& columns) const {
  std::visit(overloaded{
                 [&](const Condition& c) { columns.insert(c.condition.column()); },
                 [&](const And& a) {
                   a.left->collect_columns(columns);
                   a.right->collect_columns(columns);
                 },
                 [&](const Or& o) {
                   o.left->collect_columns(columns);
                   o.right->collect_columns(columns);
                 },
                 [&](const Not& n) { n.child->collect_columns(columns); },
                 [&](const In& in) { columns.insert(in.column); },
                 [&](const All&) {},
             },
             node_);
}

Result<ArrayPtr> evaluate_string_condition(const columnar::RecordBatch& batch, const std::string& column,
                                           const FilterCondition& condition) {
  // The column looked up is the `column` argument; the name held in a text condition is not read
  // here.
  PLENROW_ASSIGN_OR_RETURN(ArrayPtr array, find_column(batch, column));
  if (!is_text_column(*array->type)) return fail("Expected StringArray");
  return std::visit(
      overloaded{
          [&](const FilterCondition::Equals& c) -> Result<ArrayPtr> {
            // A kernel error is folded, with its causes, into one message naming the operation;
            // the three substring tests below return the kernel's error as it is.
            auto r = columnar::match_text(array, columnar::TextMatch::Equals, c.value);
            if (!r) return fail(fmt::format("String equality operation failed: {}", r.error().chain_text()));
            return r;
          },
          [&](const FilterCondition::NotEquals& c) -> Result<ArrayPtr> {
            auto r = columnar::match_text(array, columnar::TextMatch::NotEquals, c.value);
            if (!r) return fail(fmt::format("String inequality operation failed: {}", r.error().chain_text()));
            return r;
          },
          [&](const FilterCondition::Contains& c) {
            return columnar::match_text(array, columnar::TextMatch::Contains, c.value);
          },
          [&](const FilterCondition::StartsWith& c) {
            return columnar::match_text(array, columnar::TextMatch::StartsWith, c.value);
          },
          [&](const FilterCondition::EndsWith& c) {
            return columnar::match_text(array, columnar::TextMatch::EndsWith, c.value);
          },
          [&](const FilterCondition::Compare& c) {
            return evaluate_compare_condition(batch, column, c.op, c.value);
          },
      },
      condition.test);
}

Result<ArrayPtr> evaluate_compare_condition(const columnar::RecordBatch& batch, const std::string& column,
                                            CompareOp op, int64_t value) {
  PLENROW_ASSIGN_OR_RETURN(ArrayPtr array, find_column(batch, column));
  std::string_view kind;
  // Settles the type before the kernel runs and keeps its name for the error text: a failed Ge on
  // an Int32 column reads "Int32 greater than or equal operation failed: ...".
  switch (array->type->id()) {
    case TypeId::Date32: kind = "Date"; break;
    case TypeId::Int32: kind = "Int32"; break;
    case TypeId::Int64: kind = "Int64"; break;
    // Date64 is refused under its own message, apart from the general type error, which names the
    // column and the type found.
    case TypeId::Date64: return fail("Failed to interpret DATE column as Int32Array");
    default:
      return fail(fmt::format("Expected Int32Array or Int64Array for column '{}', but found {}", column,
                              array->type->to_string()));
  }
  auto r = columnar::compare(array, to_kernel(op), value);
  if (!r) return fail(fmt::format("{} {} operation failed: {}", kind, op_word(op), r.error().chain_text()));
  return r;
}

// Child pointers are followed unchecked, so they must not be null; and_, or_ and not_ fill them.
// The recursion goes as deep as the tree.
Result<ArrayPtr> FilterExpr::evaluate(const columnar::RecordBatch& batch) const {
  return std::visit(
      overloaded{
          [&](const Condition& c) -> Result<ArrayPtr> {
            // Compare is taken out before the text path, whose type check would refuse a number
            // column.
            if (const auto* cmp = std::get_if<FilterCondition::Compare>(&c.condition.test))
              return evaluate_compare_condition(batch, cmp->column, cmp->op, cmp->value);
            return evaluate_string_condition(batch, c.condition.column(), c.condition);
          },
          [&](const And& a) -> Result<ArrayPtr> {
            // Both sides are evaluated even when the left mask is false throughout, so a missing
            // column or a wrong type on the right is still reported.
            PLENROW_ASSIGN_OR_RETURN(ArrayPtr left, a.left->evaluate(batch));
            PLENROW_ASSIGN_OR_RETURN(ArrayPtr right, a.right->evaluate(batch));
            return columnar::logical_and(left, right);
          },
          [&](const Or& o) -> Result<ArrayPtr> {
            // By the header's null rule a row that is true on one side and null on the other comes
            // out null and is dropped, unlike in SQL.
            PLENROW_ASSIGN_OR_RETURN(ArrayPtr left, o.left->evaluate(batch));
            PLENROW_ASSIGN_OR_RETURN(ArrayPtr right, o.right->evaluate(batch));
            return columnar::logical_or(left, right);
          },
          [&](const Not& n) -> Result<ArrayPtr> {
            // Negation does not bring back null cells: for the cells "x", "y" and null, not
            // (equals "x") turns true, false, null into false, true, null, and only "y" is kept.
            PLENROW_ASSIGN_OR_RETURN(ArrayPtr child, n.child->evaluate(batch));
            return columnar::logical_not(child);
          },
          [&](const In& in) -> Result<ArrayPtr> {
            PLENROW_ASSIGN_OR_RETURN(ArrayPtr array, find_column(batch, in.column));
            // The listed values are text, so a column of another type is an error rather than a
            // column in which nothing matches.
            if (!is_text_column(*array->type))
              return fail(fmt::format(
                  "Column '{}' is not a StringArray, cannot perform IN operation with string values", in.column));
            return columnar::is_in(array, in.values);
          },
          [&](const All&) -> Result<ArrayPtr> {
            // The mask's length comes from the row count alone, so this works without reading a
            // column; a batch of no rows gives an empty mask.
            columnar::BooleanBuilder b;
            b.append_n(batch.num_rows(), true);
            return b.finish();
          },
      },
      node_);
}

// The mask is complete before a row is taken, so a failing expression gives its error and never a
// partly filtered batch.
Result<columnar::RecordBatch> filter_batch(const columnar::RecordBatch& batch, const FilterExpr& expr) {
  PLENROW_ASSIGN_OR_RETURN(ArrayPtr mask, expr.evaluate(batch));
  return columnar::filter(batch, mask);
}

}  // namespace plenrow::model::query
