#pragma once
// The syntax tree of the formula language. Node kinds carry the names the
// validator reports; children are stored in the order the breadth-first
// visit sees them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::formula {

enum class NodeKind : std::uint8_t {
    // allowed in a formula
    Expression,
    Call,
    Name,
    Load,
    Constant,
    BinOp,
    UnaryOp,
    Add,
    Sub,
    Mult,
    Div,
    FloorDiv,
    Mod,
    Pow,
    USub,
    UAdd,
    // recognised only to be refused
    Attribute,
    Compare,
    BoolOp,
    Not,
    IfExp,
    Lambda,
    Tuple,
    List,
    Set,
    Dict,
    Invert,
    BitAnd,
    BitOr,
    BitXor,
    LShift,
    RShift,
    MatMult,
    Starred,
    NamedExpr,
    GeneratorExp,
    ListComp,
    SetComp,
    DictComp,
    JoinedStr,
    Subscript,
    Slice,
    keyword,
    arguments,
    arg,
    comprehension,
    And,
    Or,
    Eq,
    NotEq,
    Lt,
    LtE,
    Gt,
    GtE,
    Is,
    IsNot,
    In,
    NotIn,
    // model-source bodies only: "np.sin", "np.pi", "np.random.random"
    QualifiedName,
};

// "BinOp", "Compare", ...: the name used in validator messages.
std::string_view kind_name(NodeKind kind) noexcept;

enum class ConstKind : std::uint8_t { Int, Float, Complex, Str, Bytes, Bool, None, Ellipsis };

struct Node {
    NodeKind kind = NodeKind::Expression;
    ConstKind const_kind = ConstKind::Int;
    // Name: the name; Attribute: the attribute; keyword: the argument name;
    // QualifiedName: the qualified text; Constant Int: the digits (no
    // underscores, no base prefix).
    std::string text;
    int base = 10;        // Constant Int
    double value = 0.0;   // Constant Float, Bool (0/1)
    std::size_t pos = 0;  // byte offset of the node's first character
    int line = 1;
    int depth = 1;  // height of the subtree
    std::vector<std::unique_ptr<Node>> children;
};

using NodePtr = std::unique_ptr<Node>;

enum class ParseMode {
    formula,  // the formula language as users type it
    body,     // a model-source body: np.* tokens and P[i] indexing
};

// Longest formula text accepted (bytes) and deepest nesting.
inline constexpr std::size_t kMaxFormulaLength = 20000;
inline constexpr int kMaxNesting = 100;
inline constexpr int kMaxTreeDepth = 2000;

// Parses `text` as one expression. Throws SyntaxError "Syntax error: ..."
// for text outside the grammar (including the empty text).
NodePtr parse_formula(std::string_view text, ParseMode mode = ParseMode::formula);

}  // namespace pravix::formula
