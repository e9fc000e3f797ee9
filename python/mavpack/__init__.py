# The package mavpack: the compiled part's names under the package's name,
# beside the type stub (__init__.pyi) and py.typed that type checkers read.
from . import _mavpack
from ._mavpack import *  # noqa: F401,F403
from ._mavpack import __version__  # noqa: F401

__doc__ = _mavpack.__doc__
__all__ = [name for name in dir(_mavpack) if not name.startswith("_")]
