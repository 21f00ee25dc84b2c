#!/usr/bin/env python3
"""Fails on a co_await that is neither a whole statement nor the initialiser of
a named variable (or the operand of co_return).

g++ 12 miscompiles co_await elsewhere: inside a braced initialiser or the
arguments of a call or constructor, in a condition, under ?:, && or ||. The
program then frees a temporary twice, hangs or crashes, and only the optimised
g++ build shows it. Usage: check-co-await.py FOLDER... (prints each offence as
file:line and exits 1 when there is one).
"""
import pathlib
import re
import sys

TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"
              |(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
              |(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<word>[A-Za-z_]\w*)
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<punct>::|->|&&|\|\||==|!=|<=|>=|\+=|-=|\*=|/=|\|=|&=|[{}()\[\];,?:=<>.&|*!+\-/%^~#])
    """,
    re.VERBOSE | re.DOTALL,
)

# Words after which a `{` opens a block rather than a braced initialiser.
BLOCK_AFTER_WORD = {"else", "do", "try", "const", "noexcept", "override", "mutable", "final"}
# Words that open a statement whose own parenthesised head ends before it.
HEADED = {"if", "while", "for", "switch"}
# Tokens a type or a named target may be made of, on the left of `=`.
NAMED = {"::", "<", ">", ",", "&", "&&", "*", "[", "]", ".", "->"}
MAX_FILE_BYTES = 4 << 20


def tokens(text):
    """(kind, value, line) of every token outside comments, strings and preprocessor lines."""
    out = []
    line = 1
    position = 0
    at_line_start = True
    while position < len(text):
        if at_line_start:
            stripped = len(text) - len(text[position:].lstrip(" \t"))
            if text.startswith("#", stripped):
                # A preprocessor line (with its continuations) holds no statement.
                end = stripped
                while True:
                    end = text.find("\n", end)
                    if end == -1:
                        end = len(text)
                        break
                    if text[end - 1] != "\\":
                        break
                    end += 1
                line += text.count("\n", position, end)
                position = end
                continue
        match = TOKEN.match(text, position)
        if not match:
            out.append(("punct", text[position], line))
            position += 1
            at_line_start = False
            continue
        kind = match.lastgroup if match.lastgroup != "delim" else "string"
        if match.group("string") is not None:
            kind = "string"
        value = match.group(0)
        if kind not in ("space", "comment"):
            out.append((kind, value, line))
        newlines = value.count("\n")
        line += newlines
        at_line_start = newlines > 0 if kind in ("space", "comment") else False
        position = match.end()
    return out


def matching_open(toks, close_index):
    """Index of the bracket that the one at close_index closes, or -1."""
    pairs = {")": "(", "]": "[", "}": "{", }
    depth = 0
    want = pairs[toks[close_index][1]]
    close = toks[close_index][1]
    for index in range(close_index, -1, -1):
        value = toks[index][1]
        if value == close:
            depth += 1
        elif value == want:
            depth -= 1
            if depth == 0:
                return index
    return -1


def brace_opens_block(toks, index):
    """Whether the `{` at index opens a block (a body) rather than a braced initialiser."""
    if index == 0:
        return True
    kind, value, _ = toks[index - 1]
    if value in (")", ";", "{", "}", "]") or value in BLOCK_AFTER_WORD:
        return True
    if kind == "word" or value == ">":
        # A lambda's trailing return type: `-> Task<void> {`.
        back = index - 1
        while back >= 0 and (toks[back][0] == "word" or toks[back][1] in ("::", "<", ">", ",", "*", "&")):
            back -= 1
        return back >= 0 and toks[back][1] == "->"
    return False


def statement_start(toks, index):
    """Where the statement holding toks[index] begins, or None when the token sits
    inside parentheses, brackets or a braced initialiser."""
    back = index - 1
    while back >= 0:
        kind, value, _ = toks[back]
        if value in (";", "}") or value in ("else", "do"):
            return back + 1
        if value == "{":
            return back + 1 if brace_opens_block(toks, back) else None
        if value in ("(", "["):
            return None
        if value in (")", "]"):
            opening = matching_open(toks, back)
            if opening < 0:
                return None
            if value == ")" and opening > 0:
                head = toks[opening - 1][1]
                if head in HEADED or (head == "constexpr" and opening > 1 and toks[opening - 2][1] == "if"):
                    return back + 1
            back = opening - 1
            continue
        back -= 1
    return 0


def statement_end(toks, index):
    """Index of the `;` that ends the full expression beginning after index."""
    depth = 0
    for forward in range(index + 1, len(toks)):
        value = toks[forward][1]
        if value in ("(", "[", "{"):
            depth += 1
        elif value in (")", "]", "}"):
            depth -= 1
            if depth < 0:
                return forward
        elif value == ";" and depth == 0:
            return forward
    return len(toks)


def allowed_prefix(prefix):
    values = [value for _, value, _ in prefix]
    if not values or values == ["co_return"]:
        return True
    if values[-1] != "=" or len(values) < 2:
        return False
    return all(kind == "word" or value in NAMED for kind, value, _ in prefix[:-1])


def offences(path):
    text = path.read_bytes()[:MAX_FILE_BYTES].decode("utf-8", errors="replace")
    toks = tokens(text)
    found = []
    for index, (kind, value, line) in enumerate(toks):
        if value != "co_await" or (index > 0 and toks[index - 1][1] == "operator"):
            continue
        start = statement_start(toks, index)
        if start is None or not allowed_prefix(toks[start:index]):
            found.append(line)
            continue
        end = statement_end(toks, index)
        depth = 0
        for _, operand, _ in toks[index + 1:end]:
            if operand in ("(", "[", "{"):
                depth += 1
            elif operand in (")", "]", "}"):
                depth -= 1
            elif depth == 0 and operand in ("?", "&&", "||"):
                found.append(line)
                break
    return found


def main(folders):
    bad = []
    for folder in folders:
        root = pathlib.Path(folder)
        for path in sorted(root.rglob("*")):
            if path.suffix in (".cpp", ".h") and path.is_file() and not path.is_symlink():
                bad.extend(f"{path}:{line}" for line in offences(path))
    for place in bad:
        print(f"{place}: co_await must stand alone as a statement or initialise a named variable")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
