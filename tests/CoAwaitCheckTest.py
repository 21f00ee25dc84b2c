#!/usr/bin/env python3
"""The co_await position check accepts the safe forms and finds every unsafe one."""
import contextlib
import importlib.util
import io
import pathlib
import sys
import tempfile
import unittest

spec = importlib.util.spec_from_file_location(
    "check", pathlib.Path(__file__).resolve().parent.parent / "scripts" / "check-co-await.py")
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

SAFE = [
    "co_await refresh();",
    "co_return co_await saveSettings(std::move(settings));",
    "auto value = co_await next();",
    "const std::optional<std::string> failure = co_await model.save(a, b);",
    "auto [read, inForce] = co_await workers.call([coordinator] { return read(); });",
    "saved = co_await workers.call(save);",
    "if (ready) co_await post(a, b);",
    "for (const auto& kind : report.notifications) co_await deliver(kind);",
    "if (x) { co_await a(); } else co_await b();",
    "auto read = [&]() -> Task<int> { co_await refresh(); co_return 1; };",
    "Loaded loaded = co_await workers.call([this]() -> Loaded { return Loaded{}; });",
    "// if (co_await ready()) in a comment\nco_await a();",
    'log("co_await (inside a string)"); co_await a();',
    "detail::Awaiter operator co_await() const { return {}; }",
    "switch (k) { case 1: co_await x; break; default: co_await y; }",
    "switch (k) { case Kind::a: { co_await x; break; } }",
    "retry: co_await x;",
    "(void)co_await x;",
    "items[i + 1] = co_await x;",
    "for (int i = 0; i < 3; ++i) co_await x;",
    "run(a, [&] { co_await x; co_await y; });",
    "if (auto a = b(); a) co_await x;",
    "if (a) [[likely]] co_await x;",
    "[[maybe_unused]] const auto v = co_await x;",
    "switch (k) { case 1: [[unlikely]] co_await x; break; }",
    "co_return co_await *reading;",
    "if (frame) co_await *self->frame;",
    "auto v = co_await workers.call<std::pair<int, int*>>(load);",
    "auto v = co_await items[i + 1].next({a, b});",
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
    "return {co_await next()};",
    "auto list = std::vector<int>{co_await next()};",
    "for (int i = 0; co_await more(); ++i) use(i);",
    "for (int i = 0; i < n; i += co_await step()) use(i);",
    "if (auto a = b(); co_await ready()) go();",
    "switch (auto a = b(); co_await kind()) { default: break; }",
    "int v[]{co_await x};",
    "auto v = decltype(a){co_await x};",
    "run([&] { co_await x; }, co_await y);",
    "for (auto v : {co_await a(), b}) use(v);",
    "auto v = flag ? x : co_await y;",
    "case 1: v = flag ? x : co_await y;",
    "int v = co_await x + 1;",
    "v = co_await x * 2;",
    "co_await x + 1;",
    "co_return co_await x - 1;",
    "auto v = co_await a < b;",
    "auto v = co_await a.b() << 2;",
    "[[maybe_unused]] auto v = co_await x || y;",
    "if (a) [[likely]] set(co_await x);",
    "bool v = p->ok && Flag{co_await x};",
]

# The heads of the functions and lambdas that hold the statements, with what
# closes them: each form is judged the same inside every one.
FUNCTIONS = [
    ("Task<void> f() {", "}"),
    ("Task<void> C::f() const & {", "}"),
    ("Task<void> C::f() && {", "}"),
    ("Task<void> C::f() volatile & noexcept {", "}"),
    ("template <typename T> Task<void> f(T t) requires Awaitable<T> && std::movable<T> {", "}"),
    ("template <typename T>\nrequires std::is_integral_v<T> Task<void> f(T t) {", "}"),
    ("auto f = []() -> decltype(g()) {", "};"),
    ("auto f = [](int a) mutable -> Task<std::vector<int>> {", "};"),
]


def offences(body, function):
    """The lines found in a file whose body, on its own line, follows the head of `function`."""
    head, close = function
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "Sample.cpp"
        path.write_text("#include <x>\n" + head + "\n" + body + "\n" + close + "\n")
        return [line - head.count("\n") for line in check.offences(path)]


class CoAwaitCheck(unittest.TestCase):
    def test_every_cpp_file_is_checked(self):
        with tempfile.TemporaryDirectory() as folder:
            names = ["Sample" + suffix for suffix in (".cpp", ".h", ".cc", ".cxx", ".hpp", ".hh", ".inl", ".ipp", ".tpp")]
            for name in names + ["notes.txt"]:
                (pathlib.Path(folder) / name).write_text("Task<void> f() {\nif (co_await ready()) go();\n}\n")
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                self.assertEqual(check.main([folder]), 1)
            found = sorted(pathlib.Path(line.split(":")[0]).name for line in printed.getvalue().splitlines())
            self.assertEqual(found, sorted(names))

    def test_safe_forms_pass(self):
        for function in FUNCTIONS:
            for body in SAFE:
                with self.subTest(function=function[0], body=body):
                    self.assertEqual(offences(body, function), [])

    def test_unsafe_forms_are_found_on_their_line(self):
        for function in FUNCTIONS:
            for body in UNSAFE:
                with self.subTest(function=function[0], body=body):
                    self.assertEqual(offences(body, function), [3])


if __name__ == "__main__":
    sys.exit(unittest.main())
