// Reading shader declarations and laying out parameter blocks the way the
// renderer does: members in declaration order, C layout, everything 4-byte
// aligned, an array as its index, its count and one element.
#include "declaration.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace mrhost {

namespace {

// One lexical unit and the line it starts on. A String's text has no quotes, and a Hint's text is
// whatever follows `#:`. Every token list ends in one End token, so the parser can always peek.
struct Token {
    enum Kind { Word, String, Number, Punct, Hint, End } kind;
    std::string text;
    int line;
};

// Turns declaration text into tokens in a single pass. It keeps references to the text and the
// file name, so both must outlive it; the parse functions below ensure this by lexing and parsing
// within one expression.
class Lexer {
public:
    Lexer(const std::string& text, const std::string& file) : text_(text), file_(file) {}

    // Lexes until the text runs out, then appends exactly one End token. The first character of
    // each token picks its branch, and an error throws DeclarationError rather than returning a
    // partial list.
    std::vector<Token> tokens()
    {
        std::vector<Token> out;
        while (true) {
            skipSpace();
            if (pos_ >= text_.size()) {
                out.push_back({Token::End, "", line_});
                return out;
            }
            const char c = text_[pos_];
            // A `#` comment runs to the end of its line. Only `#:` comments are kept, as Hint
            // tokens; any other comment is dropped.
            if (c == '#') {
                const std::size_t end = text_.find('\n', pos_);
                const std::string comment = text_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
                if (comment.compare(0, 2, "#:") == 0)
                    out.push_back({Token::Hint, comment.substr(2), line_});
                // Stopping on the newline instead of past it leaves the newline to skipSpace,
                // which is the only place lines are counted.
                pos_ = end == std::string::npos ? text_.size() : end;
            } else if (c == '"') {
                // Strings have no escapes: the text runs to the next quote. A newline before that
                // quote is an error, so a string cannot span lines.
                const std::size_t end = text_.find('"', pos_ + 1);
                const std::size_t newline = text_.find('\n', pos_ + 1);
                if (end == std::string::npos || (newline != std::string::npos && newline < end))
                    fail("unterminated string");
                out.push_back({Token::String, text_.substr(pos_ + 1, end - pos_ - 1), line_});
                pos_ = end + 1;
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
                const std::size_t start = pos_++;
                while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                               text_[pos_] == '.' || text_[pos_] == '-' || text_[pos_] == '+'))
                    ++pos_;
                out.push_back({Token::Number, text_.substr(start, pos_ - start), line_});
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
                const std::size_t start = pos_++;
                while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
                    ++pos_;
                out.push_back({Token::Word, text_.substr(start, pos_ - start), line_});
            } else if (std::strchr("(),;{}[]=", c)) {
                out.push_back({Token::Punct, std::string(1, c), line_});
                ++pos_;
            } else {
                fail(std::string("unexpected character '") + c + "'");
            }
        }
    }

private:
    // Advances over white space and counts each newline, so token and error lines are 1-based.
    void skipSpace()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            if (text_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
    }
    // Reports the line the lexer has reached, as "file:line: what".
    [[noreturn]] void fail(const std::string& what)
    {
        throw DeclarationError(file_ + ":" + std::to_string(line_) + ": " + what);
    }

    const std::string& text_;
    const std::string& file_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

const char* const kIntRange = "-2147483648 to 2147483647";

// Whether a number can be stored as a value of a declaration type: integers
// and booleans whole and within 32 bits, everything else a finite float.
bool fitsValue(std::string_view type, double v)
{
    // Both limits are exact in a double. For example, 2147483647 passes, while 2.5 fails because
    // floor(2.5) is 2.
    if (type == "integer" || type == "boolean")
        return v == std::floor(v) && v >= -2147483648.0 && v <= 2147483647.0;
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(FLT_MAX);
}

// The wording put after a value in error messages; it matches the test fitsValue applies to the
// same type.
std::string valueRange(std::string_view type)
{
    if (type == "integer" || type == "boolean")
        return std::string("is not a whole number from ") + kIntRange;
    return "is not a finite single-precision number (largest magnitude 3.40282347e+38)";
}

bool isValueType(std::string_view t)
{
    // These types hold numbers, can be result types, and may take defaults and instance values.
    return t == "boolean" || t == "integer" || t == "scalar" || t == "vector" || t == "color";
}

std::string formatNumber(double v)
{
    // Nine significant digits, so an out-of-range value such as 1e40 shows as 1e+40 in the
    // message.
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

bool isTagType(std::string_view t)
{
    // These types are stored as 4-byte tags. They take no default, and as arrays they are given as
    // lists of names.
    static const char* const kTags[] = {"light", "shader", "string", "texture", "colortexture", "scalartexture",
                                        "vectortexture", "lightprofile", "data", "material", "geometry"};
    for (const char* k : kTags)
        if (t == k)
            return true;
    return false;
}

// Recursive descent over the token list. pos_ only moves forward and stops at End, so every
// lookahead stays inside the list.
class Parser {
public:
    Parser(std::vector<Token> tokens, const std::string& file) : tokens_(std::move(tokens)), file_(file) {}

    // Reads a scene fragment: declarations, includes, links, materials and shader instances, in
    // any order. Hints at the top level are skipped.
    SceneFragment fragment()
    {
        SceneFragment out;
        while (peek().kind != Token::End) {
            if (peek().kind == Token::Hint) {
                next();
                continue;
            }
            if (peek().kind == Token::Word && peek().text == "declare") {
                next();
                // A declaration inside a fragment is parsed and checked by the same rules as in
                // declarations(), but it is not kept in the fragment.
                shader();
                continue;
            }
            if (peek().kind == Token::Word && (peek().text == "$include" || peek().text == "link")) {
                // `$include` and `link` each take one quoted name. The names are collected into
                // two separate lists in the order they are met.
                const bool include = next().text == "$include";
                (include ? out.includes : out.links)
                    .push_back(expect(Token::String, include ? "the quoted name of the file to include"
                                                             : "the quoted name of the library to link")
                                   .text);
                continue;
            }
            if (peek().kind == Token::Word && peek().text == "material") {
                next();
                out.materials.push_back(material());
                continue;
            }
            // Anything else must start a shader instance, so a stray word fails here with
            // "expected 'shader'".
            expectWord("shader");
            out.instances.push_back(instance());
        }
        return out;
    }

    // Reads a file that holds only declarations. Each one must start with `declare`, and an empty
    // file gives an empty list.
    std::vector<Declaration> declarations()
    {
        std::vector<Declaration> out;
        while (peek().kind != Token::End) {
            if (peek().kind == Token::Hint) {  // a hint outside a parameter list means nothing
                next();
                continue;
            }
            expectWord("declare");
            out.push_back(shader());
        }
        return out;
    }

private:
    // Called after `declare` has been consumed. Reads the rest of one declaration through `end
    // declare`, then lays it out, so every Declaration returned has its offsets and block size.
    Declaration shader()
    {
        Declaration d;
        d.file = file_;
        // The declaration's line is the line of the word `shader`.
        d.line = peek().line;
        expectWord("shader");
        // The result type is optional; a bare name returns a colour.
        if (peek().kind == Token::Word) {
            d.returnType = next().text;
            if (!isValueType(d.returnType))
                fail(previous(), "unsupported result type '" + d.returnType + "'");
        } else {
            d.returnType = "color";
        }
        d.name = expect(Token::String, "a quoted shader name").text;
        expectPunct("(");
        if (!isPunct(")")) {
            while (true) {
                d.parameters.push_back(parameter(d));
                // Hints after a comma still belong to the parameter before it. So `scalar "k", #:
                // min 0` puts min on "k"; the last parameter's hints come before the closing
                // bracket.
                if (isPunct(",")) {
                    next();
                    hints(d.parameters.back().hints);
                    continue;
                }
                hints(d.parameters.back().hints);
                break;
            }
        }
        expectPunct(")");
        // The body is words and hints up to `end`. A token of any other kind ends the loop and is
        // reported by expectWord("end") below.
        while ((peek().kind == Token::Word && peek().text != "end") || peek().kind == Token::Hint) {
            if (peek().kind == Token::Hint) {
                hints(d.hints);  // `#: nodeid N` for Maya's node factory
                continue;
            }
            const Token& t = next();
            if (t.text == "version") {
                const Token& n = expect(Token::Number, "a version number");
                const double v = number(n);
                // The version goes through the integer test: 2.0 is stored as 2, and 2.5 fails.
                if (!fitsValue("integer", v))
                    fail(n, "version " + n.text + " is not a whole number from " + kIntRange);
                d.version = static_cast<int>(v);
            } else if (t.text == "apply") {
                // `apply` takes a comma-separated list of words, appended in order.
                d.apply.push_back(expect(Token::Word, "what the shader applies to").text);
                while (isPunct(",")) {
                    next();
                    d.apply.push_back(expect(Token::Word, "what the shader applies to").text);
                }
            } else {
                fail(t, "unexpected '" + t.text + "' in the declaration of \"" + d.name + "\"");
            }
        }
        expectWord("end");
        expectWord("declare");
        layOut(d);
        return d;
    }

    // After the word `material`: "NAME" [opaque] = "INSTANCE" end material
    Material material()
    {
        Material m;
        // Uses the line of the word `material`, which fragment() has already consumed.
        m.line = previous().line;
        m.name = expect(Token::String, "a quoted material name").text;
        // `opaque` is accepted and not recorded.
        if (peek().kind == Token::Word && peek().text == "opaque")
            next();
        expectPunct("=");
        m.shader = expect(Token::String, "the quoted name of the material's shader instance").text;
        expectWord("end");
        expectWord("material");
        return m;
    }

    // A list of quoted names: [ "A", "B", ... ]
    std::vector<std::string> nameList()
    {
        std::vector<std::string> names;
        expectPunct("[");
        // An empty list `[]` is allowed and gives no names.
        if (!isPunct("]")) {
            names.push_back(expect(Token::String, "a quoted name").text);
            while (isPunct(",")) {
                next();
                names.push_back(expect(Token::String, "a quoted name").text);
            }
        }
        expectPunct("]");
        return names;
    }

    // After the word `shader`: "NAME" "SHADER" ( "PARAMETER" VALUE..., ... )
    ShaderInstance instance()
    {
        ShaderInstance i;
        i.line = previous().line;
        i.name = expect(Token::String, "a quoted shader instance name").text;
        i.shader = expect(Token::String, "the quoted name of the shader it instances").text;
        expectPunct("(");
        if (!isPunct(")")) {
            while (true) {
                const Token& name = expect(Token::String, "a quoted parameter name");
                std::vector<double> values;
                // A bracket after the name makes this a list of names. Such lists are kept in
                // `names`, apart from numeric values, so the order between the two kinds is not
                // recorded.
                if (isPunct("[")) {
                    i.names.push_back({name.text, nameList()});
                    if (!isPunct(","))
                        break;
                    next();
                    continue;
                }
                // A word value must be a boolean and becomes 1 or 0.
                if (peek().kind == Token::Word) {
                    const Token& v = next();
                    if (v.text == "on" || v.text == "true")
                        values.push_back(1.0);
                    else if (v.text == "off" || v.text == "false")
                        values.push_back(0.0);
                    else
                        fail(v, "a boolean value is on or off, not '" + v.text + "'");
                } else {
                    // Takes any run of numbers. Their count and range are not checked here;
                    // checkShaderInstance checks them against the declaration.
                    while (peek().kind == Token::Number)
                        values.push_back(number(next()));
                }
                // The error points at the token that stopped the run. For example, `"k" )` fails
                // with "has no value, found ')'".
                if (values.empty())
                    fail(peek(), "parameter \"" + name.text + "\" has no value" + describe(peek()));
                i.values.push_back({name.text, values});
                if (!isPunct(","))
                    break;
                next();
            }
        }
        expectPunct(")");
        return i;
    }

    Parameter parameter(const Declaration& d)
    {
        Parameter p;
        p.line = peek().line;
        // A leading `array` marks an array of the type that follows.
        std::string type = expect(Token::Word, "a parameter type").text;
        if (type == "array") {
            p.array = true;
            type = expect(Token::Word, "the array's element type").text;
        }
        if (type == "struct")
            fail(previous(), "struct parameters are not supported");
        if (!isValueType(type) && !isTagType(type))
            fail(previous(), "unknown parameter type '" + type + "'");
        p.type = type;
        p.name = expect(Token::String, "a quoted parameter name").text;
        // Names must be unique within a declaration. find() and the instance checks rely on this.
        for (const Parameter& other : d.parameters)
            if (other.name == p.name)
                fail(previous(), "parameter \"" + p.name + "\" is declared twice");
        if (peek().kind == Token::Word && peek().text == "default") {
            const Token& at = next();
            // Only single parameters of value types take defaults.
            if (p.array || !isValueType(p.type))
                fail(at, "parameter \"" + p.name + "\" cannot have a default");
            if (p.type == "boolean") {
                // The boolean default is any single token, so 1 and 0 are accepted as well as
                // on/off and true/false.
                const Token& v = next();
                if (v.text == "on" || v.text == "true" || v.text == "1")
                    p.defaults.push_back(1.0);
                else if (v.text == "off" || v.text == "false" || v.text == "0")
                    p.defaults.push_back(0.0);
                else
                    fail(v, "a boolean default is on or off, not '" + v.text + "'");
            } else {
                while (peek().kind == Token::Number) {
                    const Token& v = next();
                    p.defaults.push_back(number(v));
                    if (!fitsValue(p.type, p.defaults.back()))
                        fail(v, "default " + v.text + " of parameter \"" + p.name + "\" " + valueRange(p.type));
                }
                const int n = static_cast<int>(p.defaults.size());
                const bool colourWithoutAlpha = p.type == "color" && n == 3;
                // The count must match the arity, except that a colour may omit alpha. `color "c"
                // default 1 0 0` stores 1 0 0 1, while `vector "v" default 1 0` fails with "takes
                // 3 default values, got 2".
                if (n != p.arity() && !colourWithoutAlpha)
                    fail(at, "parameter \"" + p.name + "\" of type " + p.type + " takes " +
                                 std::to_string(p.arity()) + " default values, got " + std::to_string(n));
                if (colourWithoutAlpha)
                    p.defaults.push_back(1.0);
            }
        }
        return p;
    }

    // `#: min 0 max 1 softmin 0 softmax 1` after a parameter, `#: nodeid N` in
    // the declaration's body.
    void hints(std::map<std::string, double>& into)
    {
        // Each hint is read as key/value word pairs, such as `min 0 max 1`. An odd word fails, and
        // a repeated key keeps its last value.
        while (peek().kind == Token::Hint) {
            const Token& h = next();
            std::istringstream words(h.text);
            std::string key, value;
            while (words >> key) {
                if (!(words >> value))
                    fail(h, "hint '" + key + "' has no value");
                char* end = nullptr;
                const double v = std::strtod(value.c_str(), &end);
                if (end == value.c_str() || *end || !std::isfinite(v))
                    into[key] = 0.0;  // a word-valued hint, kept by name only
                else
                    into[key] = v;
            }
        }
    }

    // Packs parameters back to back in declaration order; every size is a multiple of 4, so every
    // offset stays 4-byte aligned. For example, integer "a", array color "b" and scalar "c" get
    // offsets 0, 4 and 28 and sizes 4, 24 and 4, giving a block size of 32.
    void layOut(Declaration& d)
    {
        std::size_t offset = 0;
        for (Parameter& p : d.parameters) {
            p.offset = offset;
            p.size = p.array ? 8 + typeSize(p.type) : typeSize(p.type);
            offset += p.size;
        }
        d.blockSize = offset;
    }

    double number(const Token& t)
    {
        char* end = nullptr;
        const double v = std::strtod(t.text.c_str(), &end);
        // The whole token must parse: `1.5x` or a lone `-` fails, while `1e3` gives 1000.
        if (end == t.text.c_str() || *end)
            fail(t, "'" + t.text + "' is not a number");
        return v;
    }

    const Token& peek() const { return tokens_[pos_]; }
    // Before the first token there is no previous one, so the first token is returned instead.
    const Token& previous() const { return tokens_[pos_ ? pos_ - 1 : 0]; }
    // Never advances past End, so repeated calls at the end keep returning End.
    const Token& next()
    {
        const Token& t = tokens_[pos_];
        if (t.kind != Token::End)
            ++pos_;
        return t;
    }
    bool isPunct(const char* p) const { return peek().kind == Token::Punct && peek().text == p; }
    const Token& expect(Token::Kind kind, const std::string& what)
    {
        if (peek().kind != kind)
            fail(peek(), "expected " + what + describe(peek()));
        return next();
    }
    void expectWord(const char* word)
    {
        if (peek().kind != Token::Word || peek().text != word)
            fail(peek(), std::string("expected '") + word + "'" + describe(peek()));
        next();
    }
    void expectPunct(const char* p)
    {
        if (!isPunct(p))
            fail(peek(), std::string("expected '") + p + "'" + describe(peek()));
        next();
    }
    static std::string describe(const Token& t)
    {
        // Appended to "expected ..." messages to show what was found instead.
        return t.kind == Token::End ? ", found the end of the file" : ", found '" + t.text + "'";
    }
    [[noreturn]] void fail(const Token& at, const std::string& what)
    {
        throw DeclarationError(file_ + ":" + std::to_string(at.line) + ": " + what);
    }

    std::vector<Token> tokens_;
    const std::string& file_;
    std::size_t pos_ = 0;
};

}  // namespace

// The number of components a value of the type holds. Defaults and instance values must give this
// many, with a colour's alpha as the one exception.
int Parameter::arity() const
{
    const std::string_view t = type;
    if (t == "vector")
        return 3;
    if (t == "color")
        return 4;
    return 1;
}

// The size of one value or one array element: vectors and colours are floats, and every other type
// is one 4-byte word.
std::size_t typeSize(const std::string& type)
{
    const std::string_view t = type;
    if (t == "vector")
        return 12;
    if (t == "color")
        return 16;
    return 4;  // boolean, integer, scalar and every tag
}

// Linear search by name; returns null when the shader declares no such parameter.
const Parameter* Declaration::find(const std::string& name) const
{
    for (const Parameter& p : parameters)
        if (p.name == name)
            return &p;
    return nullptr;
}

std::vector<Declaration> parseDeclarations(const std::string& text, const std::string& fileName)
{
    // The Lexer and Parser keep references to text and fileName, and both live through this call.
    return Parser(Lexer(text, fileName).tokens(), fileName).declarations();
}

SceneFragment parseSceneFragment(const std::string& text, const std::string& fileName)
{
    return Parser(Lexer(text, fileName).tokens(), fileName).fragment();
}

std::vector<ShaderInstance> parseShaderInstances(const std::string& text, const std::string& fileName)
{
    return parseSceneFragment(text, fileName).instances;
}

void checkShaderInstance(const ShaderInstance& instance, const Declaration& declaration, const std::string& fileName)
{
    // Checks an instance's values and name lists against its declaration, throwing on the first
    // mismatch. Every message starts with the file, the line and the instance name.
    const std::string where = fileName + ":" + std::to_string(instance.line) + ": shader \"" + instance.name + "\"";
    if (instance.shader != declaration.name)
        throw DeclarationError(where + " instances \"" + instance.shader + "\", not \"" + declaration.name + "\"");
    std::size_t previous = 0;
    bool first = true;
    // Values must follow the declaration's order, with each parameter given at most once. For
    // parameters a, b and c, giving c then a fails as out of order (index 0 after 2); giving a
    // then a fails as "given twice".
    for (const auto& v : instance.values) {
        const Parameter* p = declaration.find(v.first);
        if (!p)
            throw DeclarationError(where + ": \"" + declaration.name + "\" declares no parameter \"" + v.first + "\"");
        // The parameter's position is its pointer distance into the declaration's parameter
        // vector.
        const std::size_t index = static_cast<std::size_t>(p - declaration.parameters.data());
        if (!first && index <= previous)
            throw DeclarationError(where + ": parameter \"" + v.first + "\" is " +
                                   (index == previous ? "given twice" : "out of the declaration's order"));
        first = false;
        previous = index;
        if (p->array || !isValueType(p->type))
            throw DeclarationError(where + ": parameter \"" + v.first + "\" (" + (p->array ? "array " : "") + p->type +
                                   ") takes no value of this form");
        const std::size_t n = v.second.size();
        if (n != static_cast<std::size_t>(p->arity()) && !(p->type == "color" && n == 3))
            throw DeclarationError(where + ": parameter \"" + v.first + "\" (" + p->type + ") takes " +
                                   (p->type == "color" ? std::string("3 or 4") : std::to_string(p->arity())) +
                                   " values, got " + std::to_string(n));
        for (double x : v.second)
            if (!fitsValue(p->type, x))
                throw DeclarationError(where + ": parameter \"" + v.first + "\": " + formatNumber(x) + " " +
                                       valueRange(p->type));
    }
    // Name lists need parameters that are arrays of tags. Their order is free, but each parameter
    // may be named once, which is checked against the earlier lists.
    for (std::size_t n = 0; n < instance.names.size(); ++n) {
        const std::string& name = instance.names[n].first;
        const Parameter* p = declaration.find(name);
        if (!p)
            throw DeclarationError(where + ": \"" + declaration.name + "\" declares no parameter \"" + name + "\"");
        if (!p->array || isValueType(p->type))
            throw DeclarationError(where + ": parameter \"" + name + "\" (" + p->type + ") takes no list of names");
        for (std::size_t m = 0; m < n; ++m)
            if (instance.names[m].first == name)
                throw DeclarationError(where + ": parameter \"" + name + "\" is given twice");
    }
}

std::vector<Declaration> readDeclarations(const std::string& path)
{
    // Binary mode keeps the bytes unchanged; a carriage return before a newline is skipped as
    // space by the lexer.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DeclarationError(path + ": cannot open the declaration file");
    std::ostringstream text;
    text << in.rdbuf();
    return parseDeclarations(text.str(), path);
}

Declaration readDeclaration(const std::string& path, const std::string& shaderName)
{
    // The first declaration with that name is returned.
    for (Declaration& d : readDeclarations(path))
        if (d.name == shaderName)
            return d;
    throw DeclarationError(path + ": declares no shader \"" + shaderName + "\"");
}

// The builder keeps a pointer to the declaration, which must outlive it. Stored values and arrays
// are indexed by the parameters' positions in the declaration.
BlockBuilder::BlockBuilder(const Declaration& declaration) : declaration_(&declaration) {}

// Looks a parameter up by name and throws if the shader declares none.
const Parameter& BlockBuilder::require(const std::string& name) const
{
    const Parameter* p = declaration_->find(name);
    if (!p)
        throw DeclarationError("unknown parameter '" + name + "' of shader " + declaration_->name);
    return *p;
}

void BlockBuilder::set(const std::string& name, const std::vector<double>& values) { set(require(name), values); }

void BlockBuilder::setArray(const std::string& name, const std::vector<miTag>& elements)
{
    setArray(require(name), elements);
}

// p must be an element of the declaration's parameter vector, because its index is the pointer
// distance from that vector's start. The storage vectors grow here on first use.
std::size_t BlockBuilder::indexOf(const Parameter& p)
{
    const std::size_t count = declaration_->parameters.size();
    if (values_.size() < count) {  // the declaration may have grown since the builder was made
        values_.resize(count);
        arrays_.resize(count);
    }
    return static_cast<std::size_t>(&p - declaration_->parameters.data());
}

void BlockBuilder::set(const Parameter& p, const std::vector<double>& values)
{
    const std::string& name = p.name;
    if (p.array)
        throw DeclarationError("parameter '" + name + "' of shader " + declaration_->name + " is an array of " +
                               p.type + "s");
    if (!isValueType(p.type))
        throw DeclarationError("parameter '" + name + "' of shader " + declaration_->name + " is a " + p.type +
                               " reference, not a value");
    // For example, {0.2, 0.4, 0.6} for a colour counts as 3 + 1 = 4, matching the arity, and is
    // stored with alpha 1. Two values fail with "takes 3 or 4 values, got 2".
    const bool alpha = std::string_view(p.type) == "color" && values.size() == 3;  // alpha 1, which every colour takes
    if (values.size() + alpha != static_cast<std::size_t>(p.arity()))
        throw DeclarationError("parameter '" + name + "' of shader " + declaration_->name + " (" + p.type +
                               ") takes " + (p.type == "color" ? std::string("3 or 4") : std::to_string(p.arity())) +
                               " values, got " + std::to_string(values.size()));
    for (double x : values)
        if (!fitsValue(p.type, x))
            throw DeclarationError("parameter '" + name + "' of shader " + declaration_->name + " (" + p.type + "): " +
                                   formatNumber(x) + " " + valueRange(p.type));
    // A stored value replaces the parameter's default when the block is written.
    std::vector<double>& stored = values_[indexOf(p)];
    stored.assign(values.begin(), values.end());
    if (alpha)
        stored.push_back(1.0);
}

void BlockBuilder::setArray(const Parameter& p, const std::vector<miTag>& elements)
{
    // Only arrays of tags take element lists, so arrays of value types are written with no
    // elements.
    if (!p.array || !isTagType(p.type))
        throw DeclarationError("parameter '" + p.name + "' of shader " + declaration_->name + " is not an array of tags");
    arrays_[indexOf(p)] = elements;
}

// Empties every stored value and list but keeps the vectors' sizes, so write() falls back to
// defaults and empty arrays.
void BlockBuilder::clear()
{
    for (std::vector<double>& v : values_)
        v.clear();
    for (std::vector<miTag>& a : arrays_)
        a.clear();
}

// The declared block plus the elements of every non-empty array. For example, an array of 3 tags
// adds 3 × 4 = 12 bytes.
std::size_t BlockBuilder::bytes() const
{
    std::size_t total = declaration_->blockSize;
    for (std::size_t i = 0; i < arrays_.size(); ++i)
        if (!arrays_[i].empty())
            total += arrays_[i].size() * typeSize(declaration_->parameters[i].type);
    return total;
}

namespace {
void writeValue(char* at, const Parameter& p, const std::vector<double>& v)
{
    // Integers and booleans become one int taken from the first value. Values that pass fitsValue
    // convert exactly.
    const std::string_view type = p.type;
    if (type == "boolean" || type == "integer") {
        const int i = static_cast<int>(v[0]);
        std::memcpy(at, &i, sizeof i);
        return;
    }
    // Every other type is written as consecutive 4-byte floats, so a colour fills 16 bytes.
    for (std::size_t k = 0; k < v.size(); ++k) {
        const float f = static_cast<float>(v[k]);
        std::memcpy(at + 4 * k, &f, sizeof f);
    }
}
}  // namespace

void BlockBuilder::write(char* block) const
{
    // block must hold at least bytes() bytes.
    const std::size_t size = bytes();
    if (size == 0)
        return;  // a shader without parameters: there may be no block at all
    // Zeroing the block first leaves 0 in every parameter with neither a value nor a default.
    std::memset(block, 0, size);
    const std::vector<Parameter>& parameters = declaration_->parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& p = parameters[i];
        // A set value takes precedence over the default. values_ can be shorter than the parameter
        // list when nothing has been set yet.
        if (i < values_.size() && !values_[i].empty())
            writeValue(block + p.offset, p, values_[i]);
        else if (!p.defaults.empty())
            writeValue(block + p.offset, p, p.defaults);
    }
    // Array elements go after the block; i_NAME counts elements from the
    // element field to the first of them.
    std::size_t tail = declaration_->blockSize;
    // Each array's elements follow the previous array's, in declaration order, starting right
    // after the declared block.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& p = parameters[i];
        if (!p.array)
            continue;
        // An array given no elements still gets its index and a count of 0 written, and the tail
        // does not move.
        const std::size_t count = i < arrays_.size() ? arrays_[i].size() : 0;
        const std::size_t element = typeSize(p.type);
        // For example, with the element field at byte 12, the tail at byte 32 and 4-byte tags, the
        // index is (32 − 12) / 4 = 5.
        const int index = static_cast<int>((tail - p.elementOffset()) / element);
        const int n = static_cast<int>(count);
        std::memcpy(block + p.offset, &index, sizeof index);
        std::memcpy(block + p.offset + 4, &n, sizeof n);
        if (count)
            std::memcpy(block + tail, arrays_[i].data(), count * element);
        tail += count * element;
    }
}

}  // namespace mrhost
