/*
 * Supplies the type rules and per-type vocabulary that later passes share, the Symbol
 * constructors, ScopedTable and declareVariable. ScopedTable keeps a record of linked symbols in
 * insertion order beside the hash table, so endScope unlinks the closing scope from the record's
 * tail instead of walking every bucket. declareVariable checks duplicates and extern matches
 * before inserting a symbol that shadows any outer one.
 */
#include "shadex/symbols.h"

#include "shadex/compiler.h"
#include "shadex/tokens.h"

namespace pavo::shadex {

bool isPointLike(int type) {
    return type == TYPE_POINT || type == TYPE_VECTOR || type == TYPE_NORMAL;
}

bool isAssignable(int from, int to) {
    if (from == to) {
        return true;
    }
    if (isPointLike(from) && isPointLike(to)) {
        return true;
    }
    // Only float widens, and only into point-likes, color and matrix: float to color passes, while
    // color to float or color to point fails.
    return from == TYPE_FLOAT && (isPointLike(to) || to == TYPE_COLOR || to == TYPE_MATRIX);
}

namespace {

struct TypeVocabulary {
    int type;
    const char* word;
    char operationLetter;
    char temporaryLetter;
    const char* zeroValue;
};

// Point, vector and normal share operation letter 'v', so one operation serves all three, while
// their temporary letters stay distinct.
constexpr TypeVocabulary VOCABULARY[] = {
    {TYPE_FLOAT, "float", 'f', 'f', "0"},
    {TYPE_POINT, "point", 'v', 'p', "0 0 0"},
    {TYPE_COLOR, "color", 'c', 'c', "0 0 0"},
    {TYPE_STRING, "string", 's', 's', "\"\""},
    {TYPE_VECTOR, "vector", 'v', 'v', "0 0 0"},
    {TYPE_NORMAL, "normal", 'v', 'n', "0 0 0"},
    {TYPE_MATRIX, "matrix", 'm', 'm', "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {TYPE_VOID, "void", 'x', 'x', ""},
};

const TypeVocabulary* vocabulary(int type) {
    for (const auto& entry : VOCABULARY) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

const char* typeWord(int type) {
    const TypeVocabulary* v = vocabulary(type);
    return v ? v->word : "";
}

char operationLetter(int type) {
    const TypeVocabulary* v = vocabulary(type);
    return v ? v->operationLetter : 0;
}

char temporaryLetter(int type) {
    const TypeVocabulary* v = vocabulary(type);
    return v ? v->temporaryLetter : 0;
}

const char* zeroValueText(int type) {
    const TypeVocabulary* v = vocabulary(type);
    return v ? v->zeroValue : "";
}

// The plain operator and its compound token share one name, so both '+' and TOK_ADD_ASSIGN give
// "add"; any other code gives null.
const char* assignmentOperationName(int op) {
    switch (op) {
        case '=':
            return "set";
        case '+':
        case TOK_ADD_ASSIGN:
            return "add";
        case '-':
        case TOK_SUB_ASSIGN:
            return "sub";
        case '*':
        case TOK_MUL_ASSIGN:
            return "mul";
        case '/':
        case TOK_DIV_ASSIGN:
            return "div";
        default:
            return nullptr;
    }
}

Symbol::Symbol(const char* symbolName, int symbolKind, int symbolType)
    : NamedEntry(symbolName), kind(symbolKind), type(symbolType) {}

VarSymbol::VarSymbol(const char* symbolName, int declKind, int symbolType)
    : Symbol(symbolName, declKind, symbolType) {}

FuncSymbol::FuncSymbol(const char* symbolName, int resultType)
    : Symbol(symbolName, FUNCTION_KIND, resultType) {}

ScopedTable::ScopedTable(uint32_t bucketCount) { table_.init(bucketCount); }

ScopedTable::~ScopedTable() {
    // The compiler's arena owns the symbols: unlink them all before the table frees its buckets.
    for (uint32_t i = 0; i < table_.bucketCount; ++i) {
        table_.buckets[i] = nullptr;
    }
    table_.clear();
}

int ScopedTable::openScope() {
    int outer = table_.currentScopeTag;
    // Scope numbers are never reused: opening from scope 0 gives 1, and closing back to 0 and
    // opening again gives 2.
    table_.currentScopeTag = nextScope_++;
    return outer;
}

int ScopedTable::insert(Symbol* symbol, bool allowDuplicate) {
    int result = table_.insert(symbol, allowDuplicate);
    // A rejected insert (nonzero result without allowDuplicate) is left out of the record, so
    // endScope never looks for it.
    if (result == 0 || allowDuplicate) {
        linked_.push_back(symbol);
    }
    return result;
}

void ScopedTable::endScope(int newScope) {
    const int closing = table_.currentScopeTag;
    // Only the tail of the insertion record can belong to the closing scope, so closing costs
    // the number of its own entries, not a walk over every bucket.
    while (!linked_.empty() && linked_.back()->scopeTag == closing) {
        frontend::NamedEntry* entry = linked_.back();
        linked_.pop_back();
        // The entry is spliced out of its bucket chain by rewriting the link that points at it. An
        // entry no longer in the chain is only dropped from the record.
        frontend::NamedEntry** link = &table_.buckets[entry->hash % table_.bucketCount];
        while (*link && *link != entry) {
            link = &(*link)->next;
        }
        if (*link) {
            *link = entry->next;
            entry->next = nullptr;
        }
    }
    table_.currentScopeTag = newScope;
}

VarSymbol* declareVariable(Compiler& c, const char* name, int arrayLen, int declKind, int type,
                           int storage, int output, int isExtern, const char* file, int line) {
    auto* existing = static_cast<VarSymbol*>(c.variableTable.find(name));
    // Only a same-kind declaration in the current scope clashes. The same name in an outer scope,
    // or of another kind here, is shadowed.
    if (existing && existing->kind == declKind &&
        existing->scopeTag == c.variableTable.currentScope()) {
        c.reportDeclError("Duplicate symbol declaration", file, line, name);
        // After a clash the existing symbol is returned so the caller can go on; only a missing
        // extern target returns null.
        return existing;
    }
    VarSymbol* outer = nullptr;
    if (isExtern) {
        if (!existing) {
            c.reportDeclError("Could not find extern symbol in outer scope", file, line, name);
            return nullptr;
        }
        bool sameType =
            existing->type == type || (isPointLike(existing->type) && isPointLike(type));
        if (!sameType || existing->arrayLen != arrayLen) {
            c.reportDeclError("Extern declaration does not match outer scope", file, line, name);
            return existing;
        }
        outer = existing;
    }
    auto* symbol = c.newSymbol<VarSymbol>(name, declKind, type);
    symbol->storage = storage;
    symbol->output = output;
    symbol->arrayLen = arrayLen;
    symbol->isExtern = isExtern ? 1 : 0;
    symbol->outer = outer;
    // Inserted with duplicates allowed, so it shadows an outer symbol of the same name until its
    // scope ends.
    c.variableTable.insert(symbol, true);
    return symbol;
}

}  // namespace pavo::shadex
