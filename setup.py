"""The package mavpack's build: the project's CMake builds its compiled part,
mavpack._mavpack, alone (no tests, no mvlmap), for the Python running this;
pyproject.toml says the rest."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r"project\(mavpack VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text())[1]
# The same version as Python's packaging reads it (1.01 is 1.1 there).
PEP440_VERSION = ".".join(str(int(part)) for part in VERSION.split("."))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DMAVPACK_BUILD_TESTS=OFF", "-DMAVPACK_BUILD_MVLMAP=OFF",
                        "-DMAVPACK_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(["cmake", "--build", str(build), "--target", "mavpack_python", *jobs], check=True)
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build / "python" / "mavpack" / target.name, target)


setup(version=PEP440_VERSION, packages=["mavpack"], package_dir={"": "python"},
      package_data={"mavpack": ["__init__.pyi", "py.typed"]},
      ext_modules=[Extension("mavpack._mavpack", sources=[])], cmdclass={"build_ext": CMakeBuild})
