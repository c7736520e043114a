/* Grammar of the shading language. LALR(1); the operator levels are declared below, and the
   remaining conflicts are resolved by the default shift: an "else" belongs to the nearest "if",
   "[" after a name in a texture call indexes the name, a string after a cast keyword is its
   space, and the right side of an assignment or the last operand of "?:" extends as far as it
   can. */

%define api.pure full
%define api.prefix {sl}
%define api.token.prefix {SL_}
%define parse.error simple
%locations
%expect 7

%code requires {
#include <cstdint>
#include <string_view>

#include "shadex/ast.h"
#include "shadex/compiler.h"

#ifndef YY_TYPEDEF_YY_SCANNER_T
#define YY_TYPEDEF_YY_SCANNER_T
typedef void* yyscan_t;
#endif

// A next-linked list under construction, with its tail so that appending stays cheap.
struct SlNodeList {
    pavo::shadex::SyntaxNode* head;
    pavo::shadex::SyntaxNode* tail;
};
}

%param {yyscan_t scanner}
%parse-param {pavo::shadex::Compiler& compiler}

%union {
    pavo::shadex::SyntaxNode* node;
    pavo::shadex::ArgListNode* args;
    pavo::shadex::CastNode* cast;
    const char* str;
    int ival;
    float fval;
    SlNodeList list;
}

%code {
#include <climits>
#include <cmath>

#include "shadex/parser.h"
#include "shadex/tokens.h"
#include "scanner.hpp"

using namespace pavo::shadex;

static void slerror(SLLTYPE* location, yyscan_t scanner, Compiler& compiler, const char* message);

namespace {

// A number from the source used as a count: truncated toward zero, kept inside int.
int truncatedCount(float value) {
    if (!(value > -2147483648.0f)) {
        return value != value ? 0 : INT_MIN;
    }
    if (value >= 2147483647.0f) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

void openFunctionScope(Compiler& c) {
    c.scopeStack.push_back(c.variableTable.openScope());
    c.scopeStack.push_back(c.functionTable.openScope());
    c.typeStack.push_back(c.currentType);
}

// Closes the scope of a function definition and returns its return type.
int closeFunctionScope(Compiler& c) {
    c.functionTable.endScope(c.scopeStack.back());
    c.scopeStack.pop_back();
    c.variableTable.endScope(c.scopeStack.back());
    c.scopeStack.pop_back();
    int returnType = c.typeStack.back();
    c.typeStack.pop_back();
    return returnType;
}

int openBlockScope(Compiler& c) {
    int outer = c.variableTable.openScope();
    c.functionTable.openScope();
    return outer;
}

void closeBlockScope(Compiler& c, int outer) {
    c.functionTable.endScope(outer);
    c.variableTable.endScope(outer);
}

void defineFunction(Compiler& c, const char* name, SyntaxNode* formals, SyntaxNode* body) {
    int returnType = closeFunctionScope(c);
    auto* def = c.make<FuncDefNode>(returnType, name, formals, body);
    def->typecheck(c, 0);
}

// Attaches the body of a loop or light block to its header.
SyntaxNode* attachBody(Compiler& c, SyntaxNode* header, SyntaxNode* body) {
    if (auto* loop = dynamic_cast<LoopNode*>(header)) {
        loop->body = body;
    } else if (auto* lit = dynamic_cast<IlluminateNode*>(header)) {
        lit->body = body;
    } else if (auto* lum = dynamic_cast<IlluminanceNode*>(header)) {
        lum->body = body;
    }
    c.noteDepth(header);
    return header;
}

SlNodeList singleton(SyntaxNode* node) { return SlNodeList{node, node}; }

SlNodeList appendOne(SlNodeList list, SyntaxNode* node) {
    if (!list.head) {
        return singleton(node);
    }
    if (node) {
        list.tail->next = node;
        list.tail = node;
        while (list.tail->next) {
            list.tail = list.tail->next;
        }
    }
    return list;
}

}  // namespace

#define MAKE(T, ...) compiler.make<T>(__VA_ARGS__)
}

%token <str> IDENTIFIER 258
%token <fval> NUMBER 259
%token <str> STRINGCONST 260
%token FLOAT 261 STRING 262 POINT 263 VECTOR 264 NORMAL 265 COLOR 266 MATRIX 267 VOID 268
%token VARYING 269 UNIFORM 270 OUTPUT 271 EXTERN 272
%token SOLAR 273 ILLUMINATE 274 ILLUMINANCE 275
%token LIGHT 276 SURFACE 277 VOLUME 278 DISPLACEMENT 279 TRANSFORMATION 280 IMAGER 281
%token BUMP 282 ENVIRONMENT 283 SHADOW 284 TEXTURE 285
%token IF 286 ELSE 287 WHILE 288 FOR 289 CONTINUE 290 BREAK 291 RETURN 292
%token ADD_ASSIGN 293 SUB_ASSIGN 294 MUL_ASSIGN 295 DIV_ASSIGN 296
%token OR 297 AND 298 EQ 299 NE 300 GE 301 LE 302
%token UMINUS 303 CAST 304
%token LOWEST 305

/* Loosest first. Assignments and "?:" take the lowest level so that their last operand extends
   over any operator. A relational operator binds looser than arithmetic, and one that follows a
   complete relation continues its right operand (right associativity). "?" applies to a whole
   relation, so "&&", the or-operator and "!" are reduced before it. */
%precedence LOWEST
%precedence '?'
%left OR
%left AND
%right '!'
%right EQ NE GE LE '>' '<'
%left '+' '-'
%left '^'
%left '*'
%left '/'
%left '.'
%left UMINUS CAST

%type <node> definitions definition shader_definition function_definition formals_opt
%type <node> formal_list formal_opt formal_declaration local_declarators local_declaration
%type <node> local_rest formal_declarators initializer_opt local_declarator formal_declarator
%type <node> statements block scoped_statement statement compound_header break_statement
%type <node> expression_opt index_opt lvalue expression relation_opt relation assignment
%type <node> function_call texture_call channel_opt
%type <args> arguments arguments_opt texture_rest_opt
%type <cast> cast_prefix
%type <list> expression_list
%type <str> space_opt
%type <ival> shader_type typespec array_size_opt array_suffix_opt block_scope_start
%type <ival> break_word relop texture_kind

%start definitions

%%

definitions
    : definition { $$ = nullptr; }
    | definition definitions { $$ = nullptr; }
    ;

definition
    : shader_definition
    | function_definition
    ;

shader_definition
    : shader_type IDENTIFIER '(' formals_opt ')' '{' statements '}'
        {
            if (compiler.rootShader) {
                compiler.sink().output("shadex: Only one shader may be defined per file\n");
                compiler.fatalExit = 1;
                YYABORT;
            }
            auto* shader = MAKE(ShaderDefNode, $4, $7, $1, $2);
            compiler.sink().output(std::string("Compiling ") + $2 + "\n");
            compiler.rootShader = shader;
            $$ = shader;
        }
    ;

function_definition
    : typespec IDENTIFIER '(' function_scope_start formals_opt ')' '{' statements '}'
        {
            defineFunction(compiler, $2, $5, $8);
            $$ = nullptr;
        }
    ;

function_scope_start
    : %empty { openFunctionScope(compiler); }
    ;

formals_opt
    : formal_list
    | %empty { $$ = nullptr; }
    ;

shader_type
    : LIGHT { $$ = TOK_LIGHT; }
    | SURFACE { $$ = TOK_SURFACE; }
    | VOLUME { $$ = TOK_VOLUME; }
    | DISPLACEMENT { $$ = TOK_DISPLACEMENT; }
    | TRANSFORMATION { $$ = TOK_TRANSFORMATION; }
    | IMAGER { $$ = TOK_IMAGER; }
    ;

formal_list
    : formal_declaration
    | formal_list ';' formal_opt { $$ = appendList($1, $3); }
    ;

formal_opt
    : formal_declaration
    | %empty { $$ = nullptr; }
    ;

formal_declaration
    : output_opt typespec formal_declarators { $$ = $3; }
    ;

typespec
    : storage_opt type { $$ = 0; }
    ;

output_opt
    : OUTPUT { compiler.currentOutput = 1; }
    | %empty { compiler.currentOutput = 0; }
    ;

extern_opt
    : EXTERN { compiler.currentExtern = 1; }
    | %empty { compiler.currentExtern = 0; }
    ;

local_declarators
    : local_declarator
    | local_declarator ',' local_declarators { $$ = appendList($1, $3); }
    ;

local_declaration
    : extern_opt typespec local_rest { $$ = $3; compiler.currentExtern = 0; }
    ;

local_rest
    : local_declarators ';' { $$ = $1; }
    | IDENTIFIER '(' nested_scope_start formals_opt ')' '{' statements '}'
        {
            defineFunction(compiler, $1, $4, $7);
            $$ = nullptr;
        }
    ;

nested_scope_start
    : %empty { openFunctionScope(compiler); }
    ;

formal_declarators
    : formal_declarator
    | formal_declarator ',' formal_declarators { $$ = appendList($1, $3); }
    ;

array_size_opt
    : NUMBER { $$ = truncatedCount($1); }
    | %empty { $$ = -1; }
    ;

array_suffix_opt
    : '[' array_size_opt ']' { $$ = $2; }
    | %empty { $$ = 0; }
    ;

initializer_opt
    : '=' expression { $$ = $2; }
    | '=' '{' expression_list '}' { $$ = $3.head; }
    | %empty { $$ = nullptr; }
    ;

local_declarator
    : IDENTIFIER array_suffix_opt initializer_opt
        {
            $$ = MAKE(VarDeclNode, $1, $2, DECL_LOCAL, compiler.currentType,
                      compiler.currentStorage, 0, compiler.currentExtern, $3);
        }
    ;

expression_list
    : expression { $$ = singleton($1); }
    | expression_list ',' expression { $$ = appendOne($1, $3); }
    ;

formal_declarator
    : IDENTIFIER array_suffix_opt '=' expression
        {
            $$ = MAKE(VarDeclNode, $1, $2, DECL_PARAMETER, compiler.currentType,
                      compiler.currentStorage, compiler.currentOutput, compiler.currentExtern, $4);
        }
    | IDENTIFIER array_suffix_opt '=' '{' expression_list '}'
        {
            $$ = MAKE(VarDeclNode, $1, $2, DECL_PARAMETER, compiler.currentType,
                      compiler.currentStorage, compiler.currentOutput, compiler.currentExtern,
                      $5.head);
        }
    | IDENTIFIER array_suffix_opt
        {
            $$ = MAKE(VarDeclNode, $1, $2, DECL_PARAMETER, compiler.currentType,
                      compiler.currentStorage, compiler.currentOutput, compiler.currentExtern,
                      nullptr);
        }
    ;

storage_opt
    : VARYING { compiler.currentStorage = STORAGE_VARYING; }
    | UNIFORM { compiler.currentStorage = STORAGE_UNIFORM; }
    | %empty { compiler.currentStorage = STORAGE_NONE; }
    ;

type
    : FLOAT { compiler.currentType = TYPE_FLOAT; }
    | STRING { compiler.currentType = TYPE_STRING; }
    | COLOR { compiler.currentType = TYPE_COLOR; }
    | POINT { compiler.currentType = TYPE_POINT; }
    | VECTOR { compiler.currentType = TYPE_VECTOR; }
    | NORMAL { compiler.currentType = TYPE_NORMAL; }
    | MATRIX { compiler.currentType = TYPE_MATRIX; }
    | VOID { compiler.currentType = TYPE_VOID; }
    ;

space_opt
    : STRINGCONST { $$ = $1; }
    | %empty { $$ = nullptr; }
    ;

statements
    : statement statements { $$ = appendList($1, $2); }
    | %empty { $$ = nullptr; }
    ;

block_scope_start
    : %empty { $$ = openBlockScope(compiler); }
    ;

block
    : '{' block_scope_start statements '}' { closeBlockScope(compiler, $2); $$ = $3; }
    ;

scoped_statement
    : block_scope_start statement { closeBlockScope(compiler, $1); $$ = $2; }
    ;

statement
    : assignment ';'
    | function_call ';'
    | RETURN expression ';' { $$ = MAKE(ReturnNode, $2); }
    | IF '(' relation ')' scoped_statement { $$ = MAKE(IfNode, $3, $5, nullptr); }
    | IF '(' relation ')' scoped_statement ELSE statement { $$ = MAKE(IfNode, $3, $5, $7); }
    | compound_header scoped_statement { $$ = attachBody(compiler, $1, $2); }
    | break_statement ';'
    | block
    | local_declaration
    | ';' { $$ = nullptr; }
    ;

compound_header
    : WHILE '(' relation ')' { $$ = MAKE(LoopNode, nullptr, $3, nullptr); }
    | FOR '(' expression_opt ';' relation_opt ';' expression_opt ')'
        { $$ = MAKE(LoopNode, $3, $5, $7); }
    | SOLAR '(' ')' { $$ = MAKE(IlluminateNode, 0, nullptr, nullptr, nullptr); }
    | SOLAR '(' expression ',' expression ')' { $$ = MAKE(IlluminateNode, 0, $3, $5, nullptr); }
    | ILLUMINATE '(' expression ')' { $$ = MAKE(IlluminateNode, 1, $3, nullptr, nullptr); }
    | ILLUMINATE '(' expression ',' expression ',' expression ')'
        { $$ = MAKE(IlluminateNode, 1, $3, $5, $7); }
    | ILLUMINANCE '(' expression ')' { $$ = MAKE(IlluminanceNode, $3, nullptr, nullptr); }
    | ILLUMINANCE '(' expression ',' expression ',' expression ')'
        { $$ = MAKE(IlluminanceNode, $3, $5, $7); }
    ;

break_statement
    : break_word NUMBER { $$ = MAKE(BreakNode, $1, truncatedCount($2)); }
    | break_word { $$ = MAKE(BreakNode, $1, 1); }
    ;

break_word
    : BREAK { $$ = TOK_BREAK; }
    | CONTINUE { $$ = TOK_CONTINUE; }
    ;

expression_opt
    : expression
    | %empty { $$ = nullptr; }
    ;

index_opt
    : '[' expression ']' { $$ = $2; }
    | %empty { $$ = nullptr; }
    ;

lvalue
    : IDENTIFIER index_opt { $$ = MAKE(IdentNode, $1, $2); }
    ;

expression
    : NUMBER { $$ = MAKE(NumConstNode, $1); }
    | lvalue
    | STRINGCONST { $$ = MAKE(StringConstNode, $1); }
    | expression '+' expression { $$ = MAKE(BinaryOpNode, '+', $1, $3); }
    | expression '-' expression { $$ = MAKE(BinaryOpNode, '-', $1, $3); }
    | expression '*' expression { $$ = MAKE(BinaryOpNode, '*', $1, $3); }
    | expression '/' expression { $$ = MAKE(BinaryOpNode, '/', $1, $3); }
    | expression '^' expression { $$ = MAKE(BinaryOpNode, '^', $1, $3); }
    | expression '.' expression { $$ = MAKE(BinaryOpNode, '.', $1, $3); }
    | '-' expression %prec UMINUS
        {
            if ($2->kind == NODE_NUM_CONST) {
                auto* number = static_cast<NumConstNode*>($2);
                number->value = -number->value;
                $$ = number;
            } else {
                $$ = MAKE(NegateNode, $2);
            }
        }
    | '(' expression ')' { $$ = $2; }
    | '(' expression ',' expression ',' expression ')' { $$ = MAKE(TripleNode, $2, $4, $6); }
    | '(' expression ',' expression ',' expression ',' expression ','
          expression ',' expression ',' expression ',' expression ','
          expression ',' expression ',' expression ',' expression ','
          expression ',' expression ',' expression ',' expression ')'
        {
            $$ = MAKE(MatrixNode, std::array<SyntaxNode*, 16>{$2, $4, $6, $8, $10, $12, $14, $16,
                                                            $18, $20, $22, $24, $26, $28, $30,
                                                            $32});
        }
    | function_call
    | texture_call
    | assignment
    | relation '?' expression ':' expression %prec LOWEST { $$ = MAKE(CondExprNode, $1, $3, $5); }
    | cast_prefix expression %prec CAST
        {
            $1->operand = $2;
            compiler.noteDepth($1);
            $$ = $1;
        }
    ;

cast_prefix
    : FLOAT { $$ = MAKE(CastNode, TYPE_FLOAT, nullptr); }
    | POINT space_opt { $$ = MAKE(CastNode, TYPE_POINT, $2); }
    | VECTOR space_opt { $$ = MAKE(CastNode, TYPE_VECTOR, $2); }
    | NORMAL space_opt { $$ = MAKE(CastNode, TYPE_NORMAL, $2); }
    | COLOR space_opt { $$ = MAKE(CastNode, TYPE_COLOR, $2); }
    | STRING { $$ = MAKE(CastNode, TYPE_STRING, nullptr); }
    | MATRIX space_opt { $$ = MAKE(CastNode, TYPE_MATRIX, $2); }
    ;

relation_opt
    : relation
    | %empty { $$ = nullptr; }
    ;

relation
    : '(' relation ')' { $$ = $2; }
    | expression relop expression %prec EQ { $$ = MAKE(RelationNode, $2, $1, $3); }
    | relation OR relation { $$ = MAKE(LogicalNode, TOK_OR, $1, $3); }
    | relation AND relation { $$ = MAKE(LogicalNode, TOK_AND, $1, $3); }
    | '!' relation { $$ = MAKE(LogicalNode, '!', $2, nullptr); }
    ;

relop
    : GE { $$ = TOK_GE; }
    | LE { $$ = TOK_LE; }
    | EQ { $$ = TOK_EQ; }
    | NE { $$ = TOK_NE; }
    | '>' { $$ = '>'; }
    | '<' { $$ = '<'; }
    ;

assignment
    : lvalue '=' expression %prec LOWEST { $$ = MAKE(AssignNode, $1, '=', $3); }
    | lvalue ADD_ASSIGN expression %prec LOWEST { $$ = MAKE(AssignNode, $1, TOK_ADD_ASSIGN, $3); }
    | lvalue SUB_ASSIGN expression %prec LOWEST { $$ = MAKE(AssignNode, $1, TOK_SUB_ASSIGN, $3); }
    | lvalue MUL_ASSIGN expression %prec LOWEST { $$ = MAKE(AssignNode, $1, TOK_MUL_ASSIGN, $3); }
    | lvalue DIV_ASSIGN expression %prec LOWEST { $$ = MAKE(AssignNode, $1, TOK_DIV_ASSIGN, $3); }
    ;

function_call
    : IDENTIFIER '(' arguments_opt ')' { $$ = MAKE(FuncCallNode, $1, $3); }
    | SURFACE '(' arguments ')' { $$ = MAKE(FuncCallNode, compiler.intern("surface"), $3); }
    | DISPLACEMENT '(' arguments ')'
        { $$ = MAKE(FuncCallNode, compiler.intern("displacement"), $3); }
    ;

arguments_opt
    : arguments
    | %empty { $$ = nullptr; }
    ;

arguments
    : expression { $$ = MAKE(ArgListNode, nullptr, $1); }
    | arguments ',' expression { $$ = MAKE(ArgListNode, $1, $3); }
    ;

texture_call
    : texture_kind '(' expression channel_opt texture_rest_opt ')'
        { $$ = MAKE(TextureCallNode, $1, $3, $4, $5); }
    ;

texture_rest_opt
    : ',' arguments { $$ = $2; }
    | %empty { $$ = nullptr; }
    ;

texture_kind
    : TEXTURE { $$ = 0; }
    | ENVIRONMENT { $$ = 2; }
    | BUMP { $$ = 4; }
    | SHADOW { $$ = 5; }
    ;

channel_opt
    : '[' expression ']' { $$ = $2; }
    | %empty { $$ = nullptr; }
    ;

%%

static_assert(int{SL_IDENTIFIER} == TOK_IDENTIFIER && int{SL_RETURN} == TOK_RETURN &&
                  int{SL_LE} == TOK_LE && int{SL_CAST} == 304,
              "token numbering");

static void slerror(SLLTYPE*, yyscan_t, Compiler& compiler, const char* message) {
    if (compiler.nestingExceeded || compiler.fatalExit) {
        return;  // already reported
    }
    if (message && std::string_view(message) == "memory exhausted") {
        compiler.reportSyntaxError("parser stack overflow");
    } else {
        compiler.reportSyntaxError("parse error");
    }
}

namespace pavo::shadex {

int parseSource(Compiler& compiler, std::string_view text) {
    ScannerHandle scanner(compiler, text);
    try {
        return slparse(scanner.get(), compiler);
    } catch (const ScannerFailure& failure) {
        compiler.sink().error(std::string(failure.what()) + "\n");
        compiler.fatalExit = 2;
        return 1;
    }
}

}  // namespace pavo::shadex
