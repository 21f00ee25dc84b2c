#!/usr/bin/env python3
"""The co_await position check accepts the safe forms and finds every unsafe one,
judging what clang parses from a compile database."""
import contextlib
import importlib.util
import io
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

# Loaded from its path, the check would leave its bytecode beside it in the sources.
sys.dont_write_bytecode = True
spec = importlib.util.spec_from_file_location(
    "check", pathlib.Path(__file__).resolve().parent.parent / "scripts" / "check-co-await.py")
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

# The clang processes the check may run at once: as many as ctest reserves
# processors for this test (tests/CMakeLists.txt passes `--workers N`).
WORKERS = 1
if sys.argv[1:2] == ["--workers"]:
    WORKERS = int(sys.argv[2])
    del sys.argv[1:3]

# What the cases name: values that are awaitable, callable and convertible,
# tasks, and the members and helpers of a class whose functions hold them.
PRELUDE = r"""#pragma once
#include <concepts>
#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

template <class R> struct Task;
template <class R> struct Promise {
  Task<R> get_return_object();
  std::suspend_never initial_suspend() noexcept;
  std::suspend_never final_suspend() noexcept;
  void return_value(R);
  void unhandled_exception();
};
template <> struct Promise<void> {
  Task<void> get_return_object();
  std::suspend_never initial_suspend() noexcept;
  std::suspend_never final_suspend() noexcept;
  void return_void();
  void unhandled_exception();
};
template <class R> struct Task {
  using promise_type = Promise<R>;
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<>) const noexcept;
  R await_resume() const;
  explicit operator bool() const;
};

struct Value {
  Value() = default;
  Value(int);
  template <class U> requires(!std::same_as<std::remove_cvref_t<U>, Value>) Value(U&&);
  operator int() const;
  template <class... U> Task<Value> operator()(U&&...) const;
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<>) const noexcept;
  Value await_resume() const;
  Task<std::optional<Value>> next() const;
  Task<Value> next(std::vector<Value>) const;
};

// Declares an awaiter, awaits nothing.
struct Awaited { Value operator co_await() const; };
struct Settings {};
enum class Mode { a, b };
struct Report { std::vector<Value> notifications; };
struct Loaded { Value value; };
namespace ModelListState { struct Loaded { Value value; }; }
struct Item { Item(Value); };
struct Flag { Value value; explicit operator bool() const; };
struct T { Value value; };
struct Box { Value v; };
struct Model { Task<std::optional<std::string>> save(Value, Value); };
struct Workers {
  template <class F> auto call(F f) -> Task<decltype(f())>;
  template <class R, class F> Task<R> call(F f);
};
struct Pointee {
  bool ok;
  Value x, v;
  Value* frame;
  Value q();
  Value key();
  template <class... U> void set(U&&...);
};

Task<void> refresh();
Task<Value> saveSettings(Settings);
Task<Value> next();
Task<Value> post(Value, Value);
Task<void> deliver(Value);
Task<Value> more();
Task<Value> step();
Task<Value> kind();
Task<Value> constant(int);
Task<int> number();
Task<Value&> reference();
Task<const char*> name();
Task<std::pair<Value, Value>> pair();
Task<std::vector<Value>> list();
std::pair<Value, Value> pairOf();
Value other();
Value& get();
int index();
void go();
void log(const char*);
template <class... U> void run(U&&...);
template <class... U> void use(U&&...);
template <class... U> void set(U&&...);
template <class... U> void emit(U&&...);
template <class... U> Value g(U&&...);

struct Scope {
  Value a, b, c, k, n, x, y, v, i, flag, first, ready, load, save, saved;
  Value* reading;
  Value* frame;
  Value* result;
  Pointee* p;
  Pointee* self;
  std::pair<Value, Value>* it;
  std::shared_ptr<Pointee> shared;
  std::optional<Value> maybe;
  std::optional<int>* slot;
  int total;
  Settings settings;
  Model model;
  Workers workers;
  Report report;
  std::vector<Value> items;
  std::vector<Item> values;
  Mode mode;
  ModelListState::Loaded loaded;
  Task<void> task;
  Box box;
  Awaited awaited;
};
"""

SAFE = [
    "co_await refresh();",
    "co_return co_await saveSettings(std::move(settings));",
    "auto value = co_await next();",
    "const std::optional<std::string> failure = co_await model.save(a, b);",
    "auto [read, inForce] = co_await workers.call([this] { return pairOf(); });",
    "saved = co_await workers.call(save);",
    "if (ready) co_await post(a, b);",
    "for (const auto& kind : report.notifications) co_await deliver(kind);",
    "if (x) { co_await a(); } else co_await b();",
    "auto read = [&]() -> Task<int> { co_await refresh(); co_return 1; };",
    "Loaded loaded = co_await workers.call([this]() -> Loaded { return Loaded{}; });",
    "// if (co_await ready()) in a comment\nco_await a();",
    'log("co_await (inside a string)"); co_await a();',
    "co_await awaited;",
    "switch (total) { case 1: co_await x; break; default: co_await y; }",
    "switch (mode) { case Mode::a: { co_await x; break; } default: break; }",
    "retry: co_await x;",
    "(void)co_await x;",
    "items[i + 1] = co_await x;",
    "for (int i = 0; i < 3; ++i) co_await x;",
    "run(a, [&]() -> Task<Value> { co_await x; co_await y; });",
    "if (auto c = a; c) co_await x;",
    "if (a) [[likely]] co_await x;",
    "[[maybe_unused]] const auto v = co_await x;",
    "switch (total) { case 1: [[unlikely]] co_await x; break; }",
    "co_return co_await *reading;",
    "if (frame) co_await *self->frame;",
    "auto v = co_await workers.call<std::pair<int, int*>>(load);",
    "auto v = co_await items[i + 1].next({a, b});",
    # What the token scanner took for offences.
    "co_await static_cast<Task<void>&&>(task);",
    "switch (total) { [[likely]] case 1: co_await x; break; default: break; }",
    # Whole statements in every place a statement stands.
    "while (flag) co_await x;",
    "do co_await x; while (flag);",
    "for (auto w : items) co_await w;",
    "try { co_await x; } catch (...) { go(); }",
    "if (flag) go(); else if (a) co_await x; else { co_await y; }",
    "switch (total) { case 1: case 2: again: co_await x; break; default: break; }",
    # An init-statement is a statement.
    "for (auto w = co_await x; w < 3; w = w + 1) go();",
    "if (auto w = co_await x; w) go();",
    "switch (auto w = co_await x; w) { default: break; }",
    "for (co_await x; auto w : items) use(w);",
    # The whole initialiser of a named variable, through implicit conversions and references.
    "Value w = co_await x;",
    "std::string s = co_await name();",
    "std::optional<Value> o = co_await x;",
    "auto& r = co_await reference();",
    "const auto& r = co_await next();",
    "auto a1 = co_await x, b1 = co_await y;",
    "auto [first, second] = co_await pair();",
    "auto v = co_await (flag ? a : b);",
    # The right side of `=` to a named variable.
    "v = co_await x;",
    "this->v = co_await x;",
    "self->v = co_await x;",
    "shared->v = co_await x;",
    "box.v = co_await x;",
    "*result = co_await x;",
    "*maybe = co_await x;",
    "items[0] = co_await x;",
    "total = co_await constant(1);",
    # Through the constructor of an implicit conversion.
    "*slot = co_await number();",
    "v = co_await number();",
    "Value w = co_await number();",
    # Parentheses group and build nothing.
    "(co_await x);",
    "auto w = (co_await x);",
    "v = (co_await x);",
    # A coroutine in a coroutine: each body's statements are judged on their own.
    "auto inner = [&]() -> Task<Value> { auto w = co_await x; co_return w; };",
    "co_await [&]() -> Task<Value> { co_return co_await x; }();",
    "run([&]() -> Task<Value> { auto w = co_await x; use(w); co_return w; });",
    # A macro that writes co_await, used as a statement or an initialiser.
    "AWAIT(x);",
    "auto w = AWAIT(x);",
]

UNSAFE = [
    "loaded = {ModelListState::Loaded{co_await workers.call(load)}};",
    "Loaded loaded{co_await next()};",
    "set(co_await next());",
    "values.push_back(Item(co_await next()));",
    "if (co_await ready()) go();",
    "if (!co_await ready()) go();",
    "while (auto v = co_await c.next()) use(*v);",
    "auto v = co_await ready() ? a : b;",
    "co_await ready() && other();",
    "const bool both = first && co_await ready();",
    "total += co_await constant(1);",
    "co_return {co_await next()};",
    "auto list = std::vector<int>{co_await next()};",
    "for (int i = 0; co_await more(); ++i) use(i);",
    "for (int i = 0; i < n; i += co_await step()) use(i);",
    "if (auto a = b(); co_await ready()) go();",
    "switch (auto a = b(); co_await kind()) { default: break; }",
    "int v[]{co_await x};",
    "auto v = decltype(a){co_await x};",
    "run([&]() -> Task<Value> { co_await x; }, co_await y);",
    "for (auto v : {co_await a(), b}) use(v);",
    "auto v = flag ? x : co_await y;",
    "switch (total) { case 1: v = flag ? x : co_await y; }",
    "int v = co_await x + 1;",
    "v = co_await x * 2;",
    "co_await x + 1;",
    "co_return co_await x - 1;",
    "auto v = co_await a < b;",
    "auto v = co_await a() << 2;",
    "[[maybe_unused]] auto v = co_await x || y;",
    "if (a) [[likely]] set(co_await x);",
    "bool v = p->ok && Flag{co_await x};",
    # What the token scanner let pass.
    "use(p->q(), T{co_await x});",
    "set(self->key(), Value{co_await load()});",
    "auto v = g(p->x, decltype(a){co_await y});",
    "emit(it->second, Item{co_await next()});",
    "auto v = co_await ready() and other();",
    "co_await a() or b();",
    # Conditions, a range, an increment.
    "while (co_await ready()) go();",
    "do go(); while (co_await ready());",
    "switch (co_await kind()) { default: break; }",
    "for (; co_await more();) go();",
    "if (auto w = co_await x) use(w);",
    "switch (auto w = co_await x) { default: break; }",
    "for (auto w : co_await list()) use(w);",
    # Initialisers that are not `=`.
    "Value w{co_await x};",
    "Value w(co_await x);",
    "Value w = {co_await x};",
    "auto [first, second]{co_await pair()};",
    "auto l = [w = co_await x] { return w; };",
    "v = {co_await number()};",
    # Operands: the comma, ?:, casts, throw, another co_await.
    "co_await x, go();",
    "auto w = (co_await x, co_await y);",
    "v = co_await x, go();",
    "auto w = flag ? co_await x : y;",
    "auto w = Value(co_await x);",
    "auto w = static_cast<int>(co_await x);",
    "static_cast<void>(co_await x);",
    "(void)(co_await x + 1);",
    "throw co_await x;",
    "co_await co_await next();",
    # Arguments of a call, a member call, an operator call.
    "use(co_await x, 1);",
    "self->set(co_await x);",
    "items.push_back(co_await x);",
    "items[co_await constant(0)] = v;",
    # Assignments that are not a whole statement, or not to a named variable.
    "v = a = co_await x;",
    "get() = co_await x;",
    "items[index()] = co_await x;",
    "total *= co_await x;",
    "use(v = co_await x);",
    # A macro that writes co_await, used inside a call.
    "use(AWAIT(x), 1);",
]

# A macro that writes co_await, which the table's sources include.
AWAIT = '#pragma once\n#define AWAIT(e) co_await e\n'

# The functions that hold the cases: a member function, a coroutine lambda
# inside one, and templates, where the awaited names are dependent and clang
# leaves the await unresolved. `{name}` keeps each case's class apart.
FUNCTIONS = [
    ("struct {name} : Scope {{ Task<Value> f() {{", "} };"),
    ("struct {name} : Scope {{ Task<Value> f() && noexcept {{", "} };"),
    ("struct {name} : Scope {{ Task<Value> f() {{ auto inner = [&]() -> Task<Value> {{",
     "}; co_await inner(); co_return {}; } };"),
    ("struct {name} : Scope {{ template <typename A> requires std::movable<A> Task<Value> f(A x) {{", "} };"),
    ("template <typename A> struct {name} : Scope {{ Task<Value> f(A x, A y) {{", "} };"),
]


def write_build(folder, sources, units=None, arguments=()):
    """A source folder of these files and a build folder whose compile database
    compiles with clang++ the units named (by default each .cpp file)."""
    source = pathlib.Path(folder) / "src"
    build = pathlib.Path(folder) / "build"
    build.mkdir(exist_ok=True)
    for name, text in sources.items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_text(text)
    entries = [{"directory": str(build), "file": str(source / name),
                "arguments": ["/usr/bin/clang++", "-std=c++20", f"-I{source}", *arguments,
                              "-o", f"{name}.o", "-c", str(source / name)]}
               for name in (units if units is not None else [name for name in sources if name.endswith(".cpp")])]
    (build / "compile_commands.json").write_text(json.dumps(entries))
    return build, source


def run_check(build, source):
    """(offences as {file name: [lines]}, errors, notes)."""
    offences, errors, notes = check.check(build, source, WORKERS)
    found = {}
    for offence in offences:
        file, line = re.match(r"^(.+?):(\d+):", offence).groups()
        found.setdefault(pathlib.Path(file).name, []).append(int(line))
    return found, errors, notes


def sample(function, bodies):
    """A source holding each body in a function of its own, and the line each body starts on."""
    head, close = function
    lines = ['#include "Prelude.h"', '#include "Await.h"']
    starts = []
    for number, body in enumerate(bodies):
        lines.append(head.format(name=f"Case{number}"))
        starts.append(len(lines) + 1)
        lines += body.split("\n")
        lines.append(close)
    return "\n".join(lines) + "\n", starts


class CoAwaitCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One source for each kind of function, every case in it, parsed in one run.
        cls.folder = tempfile.TemporaryDirectory()
        sources = {"Prelude.h": PRELUDE, "Await.h": AWAIT}
        cls.starts = {}
        for number, function in enumerate(FUNCTIONS):
            text, cls.starts[number] = sample(function, SAFE + UNSAFE)
            sources[f"Function{number}.cpp"] = text
        cls.found, cls.errors, cls.notes = run_check(*write_build(cls.folder.name, sources))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def lines_of(self, number, index, body):
        start = self.starts[number][index]
        found = self.found.get(f"Function{number}.cpp", [])
        return sorted({line - start + 1 for line in found if start <= line < start + body.count("\n") + 1})

    def test_every_case_parses(self):
        self.assertEqual(self.errors, [])
        self.assertEqual(self.notes, [])

    def test_safe_forms_pass(self):
        for number, function in enumerate(FUNCTIONS):
            for index, body in enumerate(SAFE):
                with self.subTest(function=function[0], body=body):
                    self.assertEqual(self.lines_of(number, index, body), [])

    def test_unsafe_forms_are_found_on_their_line(self):
        for number, function in enumerate(FUNCTIONS):
            for index, body in enumerate(UNSAFE):
                with self.subTest(function=function[0], body=body):
                    self.assertEqual(self.lines_of(number, len(SAFE) + index, body), [1])

    def test_nothing_but_the_unsafe_cases_is_found(self):
        # Not the heads and ends of the functions, nor what the sources include.
        self.assertEqual(sorted(self.found), [f"Function{number}.cpp" for number in range(len(FUNCTIONS))])
        for number in range(len(FUNCTIONS)):
            unsafe = {self.starts[number][len(SAFE) + index] for index in range(len(UNSAFE))}
            self.assertEqual(set(self.found[f"Function{number}.cpp"]) - unsafe, set())


class WhatTheCheckReads(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def test_an_offence_is_printed_with_its_place_and_fails_the_run(self):
        build, source = write_build(self.folder.name, {
            "Prelude.h": PRELUDE,
            "Main.cpp": '#include "Prelude.h"\nTask<void> f(Scope s) {\n  use(s.p->q(), T{co_await s.x});\n}\n'})
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            self.assertEqual(check.main(["--workers", str(WORKERS), str(build), str(source)]), 1)
        self.assertRegex(printed.getvalue(), r"Main\.cpp:3: co_await in InitListExpr: co_await must be the whole")

    def test_a_macro_is_reported_where_it_is_used_and_where_co_await_is_written(self):
        build, source = write_build(self.folder.name, {
            "Prelude.h": PRELUDE, "Await.h": AWAIT,
            "Main.cpp": '#include "Prelude.h"\n#include "Await.h"\nTask<void> f(Scope s) {\n  use(AWAIT(s.x), 1);\n}\n'})
        offences, errors, _ = check.check(build, source, WORKERS)
        self.assertEqual(errors, [])
        self.assertEqual(len(offences), 1)
        self.assertRegex(offences[0], r"Main\.cpp:4: co_await in CallExpr \(written at .*Await\.h:2\)")

    def test_a_header_is_judged_through_the_sources_that_include_it(self):
        build, source = write_build(self.folder.name, {
            "Prelude.h": PRELUDE,
            "Awaits.h": '#pragma once\n#include "Prelude.h"\n'
                        "template <class A> Task<void> twice(A a) {\n  use(co_await a, co_await a);\n}\n",
            "Main.cpp": '#include "Awaits.h"\n'})
        found, errors, notes = run_check(build, source)
        self.assertEqual((found, errors, notes), ({"Awaits.h": [4]}, [], []))

    def test_code_that_clang_rejects_fails_the_check(self):
        # co_await may not stand in a default argument, nor `return` in a coroutine:
        # the compiler itself refuses both.
        for body in ("auto l = [](int a = co_await Value{}) { return a; };", "return co_await Value{};"):
            with self.subTest(body=body), tempfile.TemporaryDirectory() as folder:
                build, source = write_build(folder, {
                    "Prelude.h": PRELUDE, "Main.cpp": f'#include "Prelude.h"\nTask<void> f() {{\n  {body}\n}}\n'})
                _, errors, _ = run_check(build, source)
                self.assertTrue(any(re.search(r"Main\.cpp:3:\d+: error: ", error) for error in errors), errors)

    def test_a_co_await_clang_does_not_read_fails_the_check(self):
        build, source = write_build(self.folder.name, {
            "Prelude.h": PRELUDE,
            "Main.cpp": '#include "Prelude.h"\n#if defined(__GNUC__) && !defined(__clang__)\n'
                        "Task<void> f(Scope s) { use(co_await s.x); }\n#endif\n"
                        "#define UNUSED(e) use(co_await e)\n"})
        _, errors, _ = run_check(build, source)
        self.assertEqual([re.match(r"^.*?(Main\.cpp:\d+):", error).group(1) for error in errors],
                         ["Main.cpp:3", "Main.cpp:5"])

    def test_a_file_no_translation_unit_reads_is_named_and_fails_under_ci(self):
        build, source = write_build(self.folder.name, {
            "Prelude.h": PRELUDE,
            "Main.cpp": '#include "Prelude.h"\n',
            "bench/Unlisted.cpp": "Task<void> f() { use(co_await x); }\n",
            "notes.txt": "use(co_await x);\n"}, units=["Main.cpp"])
        # CI's run judges every unit its builds compile: one it did not judge fails it.
        unread = r"bench/Unlisted\.cpp: no unit of this build's compile database reads it"
        for ci, noted, failed in (({}, unread, None), ({"CI": "true"}, None, unread + ".*under CI")):
            with self.subTest(ci=ci), mock.patch.dict(os.environ, ci):
                if not ci:
                    os.environ.pop("CI", None)
                found, errors, notes = run_check(build, source)
                self.assertEqual(found, {})
                for printed, expected in ((notes, noted), (errors, failed)):
                    self.assertEqual(len(printed), 1 if expected else 0, printed)
                    if expected:
                        self.assertRegex(printed[0], expected)

    def test_every_cpp_file_of_a_unit_is_judged(self):
        # A unity source includes the folder's sources, as CMake writes one.
        suffixes = (".cpp", ".h", ".cc", ".cxx", ".hpp", ".hh", ".inl", ".ipp", ".tpp")
        sources = {f"Sample{suffix}": f'#include "Prelude.h"\nTask<void> f{number}(Scope s) {{\n'
                                      "if (co_await s.ready()) go();\n}\n"
                   for number, suffix in enumerate(suffixes)}
        sources["Prelude.h"] = PRELUDE
        sources["Unity.cpp"] = "".join(f'#include "Sample{suffix}"\n' for suffix in suffixes[1:])
        found, errors, _ = run_check(*write_build(self.folder.name, sources))
        self.assertEqual(errors, [])
        self.assertEqual(found, {f"Sample{suffix}": [3] for suffix in suffixes})

    def ninja_build(self, sources, units, checked_only=(), unbuilt=(), arguments=None):
        """A build folder that Ninja built with clang++ (recording what each unit
        read) and whose compile database holds the units, and the unbuilt ones
        too; a unit named in checked_only has -DCHECKED in the database alone,
        not in Ninja's build, and one named in `arguments` the arguments it maps it to."""
        build, source = write_build(self.folder.name, sources, units=[])
        rules = ["rule cxx", f"  command = clang++ -std=c++20 -I{source} -fsyntax-only -MD -MF $out.d -MT $out $in"
                 " && touch $out", "  depfile = $out.d", "  deps = gcc"]
        entries = []
        for name in [*units, *unbuilt]:
            path = source / name if (source / name).exists() else build / name
            if name in units:
                rules.append(f"build {name}.o: cxx {path}")
            entries.append({"directory": str(build), "file": str(path),
                            "command": f"/usr/bin/clang++ -std=c++20 -I{source}"
                                       + (" -DCHECKED" if name in checked_only else "")
                                       + f" {(arguments or {}).get(name, '')} -o {name}.o -c {path}"})
        (build / "build.ninja").write_text("\n".join(rules) + "\n")
        (build / "compile_commands.json").write_text(json.dumps(entries))
        subprocess.run(["ninja", "-C", str(build)], check=True, capture_output=True)
        return build, source

    def test_only_the_units_that_read_a_co_await_are_parsed(self):
        # A unit, or a source of a unity source, that reads no co_await is not
        # parsed: B.cpp and Quiet.cpp fail whenever the check parses them.
        refused = "#ifdef CHECKED\n#error parsed\n#endif\n"
        unity = "CMakeFiles/units.dir/Unity/unity_0_cxx.cxx"
        sources = {
            "Prelude.h": PRELUDE, "Await.h": AWAIT,
            "A.cpp": '#include "Prelude.h"\nTask<void> f(Scope s) {\n  use(co_await s.x);\n}\n',
            "B.cpp": '#include "Prelude.h"\n' + refused,
            "C.cpp": '#include "Prelude.h"\n#include "Await.h"\nTask<void> f(Scope s) {\n  use(AWAIT(s.x));\n}\n',
            "Loud.cpp": '#include "Prelude.h"\nTask<void> g(Scope s) {\n  use(co_await s.x);\n}\n',
            "Quiet.cpp": '#include "Prelude.h"\n' + refused,
        }
        build = pathlib.Path(self.folder.name) / "build"
        (build / unity).parent.mkdir(parents=True)
        (build / unity).write_text("".join(f'/* generated by CMake */\n\n#include "{self.folder.name}/src/{name}"\n\n'
                                           for name in ("Quiet.cpp", "Loud.cpp")))
        build, source = self.ninja_build(sources, ["A.cpp", "B.cpp", "C.cpp", unity],
                                         checked_only=["A.cpp", "B.cpp", "C.cpp", unity])
        found, errors, notes = run_check(build, source)
        self.assertEqual((found, errors, notes), ({"A.cpp": [3], "C.cpp": [4], "Loud.cpp": [3]}, [], []))

    def test_units_the_build_has_not_compiled_are_judged(self):
        # As the benchmarks stand in the sanitizer build's database: Bench.cpp
        # takes the precompiled header of a target not built, Reader.cpp reads
        # a header that no built unit reads, and Quiet.cpp, which reads no
        # co_await, fails whenever the check parses it (only the preprocessor may read it).
        parsed_fails = '#ifdef CHECKED\nstatic_assert(sizeof(int) == 0, "parsed");\n#endif\n'
        sources = {
            "Prelude.h": PRELUDE,
            "Built.cpp": '#include "Prelude.h"\nTask<void> f(Scope s) {\n  co_await s.x;\n}\n',
            "Bench.cpp": "Task<void> g(Scope s) {\n  use(co_await s.x);\n}\n",
            "BenchOnly.h": '#pragma once\n#include "Prelude.h"\ninline Task<void> h(Scope s) {\n  if (co_await s.x) go();\n}\n',
            "Reader.cpp": '#include "BenchOnly.h"\n',
            "Quiet.cpp": '#include "Prelude.h"\n' + parsed_fails,
        }
        build = pathlib.Path(self.folder.name) / "build"
        build.mkdir()
        (build / "pch.hxx").write_text(f'#include "{self.folder.name}/src/Prelude.h"\n')
        pch = "-Xclang -include-pch -Xclang pch.hxx.pch -Xclang -include -Xclang pch.hxx"
        build, source = self.ninja_build(sources, ["Built.cpp"], checked_only=["Quiet.cpp"],
                                         unbuilt=["Bench.cpp", "Reader.cpp", "Quiet.cpp"], arguments={"Bench.cpp": pch})
        found, errors, notes = run_check(build, source)
        self.assertEqual((found, errors, notes), ({"Bench.cpp": [2], "BenchOnly.h": [4]}, [], []))

    def test_a_unit_not_built_whose_generated_header_is_missing_fails(self):
        # A partly built tree: the header that the build generates is not there yet.
        build, source = self.ninja_build({
            "Prelude.h": PRELUDE,
            "Form.cpp": '#include "Prelude.h"\n#include "ui_Form.h"\nTask<void> f(Scope s) {\n  co_await s.x;\n}\n'},
            [], unbuilt=["Form.cpp"])
        found, errors, notes = run_check(build, source)
        self.assertEqual((found, notes), ({}, []))
        self.assertTrue(any(re.search(r"Form\.cpp:2:\d+: fatal error: 'ui_Form\.h' file not found", error)
                            for error in errors), errors)

    def test_at_most_the_workers_asked_for_run_at_once(self):
        # Each clang the check starts counts those running beside it. The units
        # of a build Ninja did not build are read by the preprocessor, then parsed.
        sources = {f"U{number}.cpp": "Task<void> f() {\n  co_await x;\n}\n" for number in range(4)}
        builds = (("listed", lambda folder: write_build(folder, sources), 4),
                  ("not built", lambda folder: self.ninja_build(sources, [], unbuilt=list(sources)), 8))
        for workers in (1, 2):
            for name, make, runs in builds:
                with self.subTest(workers=workers, build=name):
                    self.folder = tempfile.TemporaryDirectory()
                    self.addCleanup(self.folder.cleanup)
                    folder = pathlib.Path(self.folder.name)
                    fake = folder / "fake-clang"
                    fake.write_text(f"#!/bin/sh\ntouch {folder}/running/$$\nls {folder}/running | wc -l >> {folder}/counts\n"
                                    f"sleep 0.3\nrm {folder}/running/$$\n")
                    fake.chmod(0o755)
                    (folder / "running").mkdir()
                    build, source = make(self.folder.name)
                    with mock.patch.object(check, "CLANG", str(fake)), mock.patch.object(check, "CLANG_QUERY", str(fake)):
                        check.check(build, source, workers)
                    counts = [int(count) for count in (folder / "counts").read_text().split()]
                    self.assertEqual(len(counts), runs)
                    self.assertLessEqual(max(counts), workers)

    def test_a_unit_changed_since_it_was_built_is_parsed(self):
        # Ninja's record of B.cpp's reads predates its use of the macro.
        build, source = self.ninja_build({"Prelude.h": PRELUDE, "Await.h": AWAIT, "B.cpp": '#include "Prelude.h"\n',
                                          "Main.cpp": '#include "Await.h"\n'}, ["B.cpp", "Main.cpp"])
        later = (build / "B.cpp.o").stat().st_mtime_ns + 1_000_000_000
        (source / "B.cpp").write_text('#include "Prelude.h"\n#include "Await.h"\n'
                                      "Task<void> f(Scope s) {\n  use(AWAIT(s.x));\n}\n")
        os.utime(source / "B.cpp", ns=(later, later))
        found, errors, _ = run_check(build, source)
        self.assertEqual((found, errors), ({"B.cpp": [4]}, []))

    def test_a_precompiled_header_of_gcc_is_read_as_text(self):
        # CMake hands g++ a precompiled header as `-include cmake_pch.hxx`, with
        # cmake_pch.hxx.gch beside it, which clang would take for one of its own.
        build, source = write_build(self.folder.name, {
            "Prelude.h": PRELUDE, "Main.cpp": "Task<void> f(Scope s) {\n  use(co_await s.x);\n}\n"},
            arguments=["-include", "Pre.hxx"])
        (build / "Pre.hxx").write_text(f'#include "{source}/Prelude.h"\n')
        (build / "Pre.hxx.gch").write_bytes(b"not clang's\0")
        found, errors, _ = run_check(build, source)
        self.assertEqual((found, errors), ({"Main.cpp": [2]}, []))


if __name__ == "__main__":
    sys.exit(unittest.main())
