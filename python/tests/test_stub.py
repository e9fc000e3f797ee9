"""The package's type stub names what the package has."""
import ast
import pathlib

import mavpack


def stub_names():
    tree = ast.parse((pathlib.Path(mavpack.__file__).parent / "__init__.pyi").read_text())
    top, members = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            top.add(node.name)
            members[node.name] = {n.name if isinstance(n, ast.FunctionDef) else n.target.id
                                  for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
        elif isinstance(node, ast.FunctionDef):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign) and not node.target.id.startswith("_"):
            top.add(node.target.id)
    return top, members


def test_the_stub_matches_the_module():
    top, members = stub_names()
    public = {n for n in dir(mavpack) if not n.startswith("_")}
    assert top == public
    for cls, names in members.items():
        own = {n for n in vars(getattr(mavpack, cls)) if not n.startswith("_")}  # not inherited
        assert {n for n in names if not n.startswith("_")} == own, cls
        assert all(hasattr(getattr(mavpack, cls), n) for n in names), cls


def test_everything_public_has_a_docstring():
    for name in dir(mavpack):
        if name.startswith("_") or name in ("MAX_LEVELS", "PLANES"):
            continue
        obj = getattr(mavpack, name)
        assert obj.__doc__, name
        for member, value in vars(obj).items() if isinstance(obj, type) else ():
            if not member.startswith("_"):
                assert value.__doc__, f"{name}.{member}"
