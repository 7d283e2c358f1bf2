"""The type stub says what the compiled module takes: the same functions, the
same arguments in the same order, and the defaults the library gives them
(the module's signatures carry the library's constants)."""

import ast
import pathlib

import railmeas._core as core

STUB = pathlib.Path(__file__).resolve().parents[1] / "railmeas" / "_core.pyi"


def signature(function: ast.FunctionDef):
    """Each argument's name, kind and default (None where it has none)."""
    a = function.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + [ast.literal_eval(d) for d in a.defaults]
    rows = [(p.arg, "positional", d) for p, d in zip(positional, defaults)]
    rows += [(p.arg, "keyword", None if d is None else ast.literal_eval(d)) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    if a.vararg:
        rows.append((a.vararg.arg, "*", None))
    if a.kwarg:
        rows.append(("**", "**", None))
    return rows


def stub_functions():
    tree = ast.parse(STUB.read_text())
    return {node.name: signature(node) for node in tree.body if isinstance(node, ast.FunctionDef)}


def module_functions():
    """The signatures pybind11 writes on the first line of each docstring."""
    functions = {}
    for name in dir(core):
        member = getattr(core, name)
        if name.startswith("_") or not callable(member) or isinstance(member, type):
            continue
        first_line = member.__doc__.splitlines()[0]
        tree = ast.parse("def " + first_line + ": pass")
        functions[name] = signature(tree.body[0])
    return functions


def test_stub_matches_the_module():
    stub, module = stub_functions(), module_functions()
    assert sorted(stub) == sorted(module)
    for name in module:
        assert stub[name] == module[name], name
    # The comparison sees the defaults: a changed one would show.
    assert ("median_window", "keyword", 3) in stub["filter_height"]
