#pragma once
// Token codes of the shading-language scanner, shared by the parser, the syntax nodes and the
// later passes (operators and keywords are stored in nodes by their token codes). The grammar
// declares its tokens with these numbers and checks them at compile time.

namespace pavo::shadex {

enum TokenCode : int {
    TOK_IDENTIFIER = 258,
    TOK_NUMBER = 259,
    TOK_STRINGCONST = 260,
    TOK_FLOAT = 261,
    TOK_STRING = 262,
    TOK_POINT = 263,
    TOK_VECTOR = 264,
    TOK_NORMAL = 265,
    TOK_COLOR = 266,
    TOK_MATRIX = 267,
    TOK_VOID = 268,
    TOK_VARYING = 269,
    TOK_UNIFORM = 270,
    TOK_OUTPUT = 271,
    TOK_EXTERN = 272,
    TOK_SOLAR = 273,
    TOK_ILLUMINATE = 274,
    TOK_ILLUMINANCE = 275,
    TOK_LIGHT = 276,
    TOK_SURFACE = 277,
    TOK_VOLUME = 278,
    TOK_DISPLACEMENT = 279,
    TOK_TRANSFORMATION = 280,
    TOK_IMAGER = 281,
    TOK_BUMP = 282,
    TOK_ENVIRONMENT = 283,
    TOK_SHADOW = 284,
    TOK_TEXTURE = 285,
    TOK_IF = 286,
    TOK_ELSE = 287,
    TOK_WHILE = 288,
    TOK_FOR = 289,
    TOK_CONTINUE = 290,
    TOK_BREAK = 291,
    TOK_RETURN = 292,
    TOK_ADD_ASSIGN = 293,
    TOK_SUB_ASSIGN = 294,
    TOK_MUL_ASSIGN = 295,
    TOK_DIV_ASSIGN = 296,
    TOK_OR = 297,
    TOK_AND = 298,
    TOK_EQ = 299,
    TOK_NE = 300,
    TOK_GE = 301,
    TOK_LE = 302,
};

}  // namespace pavo::shadex
