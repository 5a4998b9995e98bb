# Builds the extension module zelvarin._zelvarin with the project's CMake (only the core, the file runner and
# the module: no editor, no plug-in formats) for the interpreter that runs this script. See pyproject.toml.
# ZELVARIN_BUILD_DIR names a build folder of this tree configured with the module (ZELVARIN_PYTHON=ON) to take
# it from instead, brought up to date there.
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        name = os.path.basename(self.get_ext_filename(ext.name))
        build_dir = os.environ.get("ZELVARIN_BUILD_DIR")
        if build_dir:
            # A build folder of this tree that is already configured with the module (the test script's plain
            # build): the module is brought up to date there and copied, instead of building the core again.
            build_dir = os.path.abspath(build_dir)
            cache = os.path.join(build_dir, "CMakeCache.txt")
            if not os.path.isfile(cache) or "ZELVARIN_PYTHON:BOOL=ON" not in open(cache).read():
                sys.exit(f"ZELVARIN_BUILD_DIR={build_dir} is not a build folder configured with ZELVARIN_PYTHON=ON")
        else:
            build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
            configure = [
                "cmake", "-S", ROOT, "-B", build_dir,
                "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                f"-DPython_EXECUTABLE={sys.executable}",
                "-DZELVARIN_PYTHON=ON", "-DZELVARIN_EDITOR=OFF", "-DZELVARIN_AAX=OFF", "-DZELVARIN_LV2=OFF",
                "-DZELVARIN_VST3=OFF", "-DZELVARIN_CLAP=OFF",
                "-DZELVARIN_CLI=OFF", "-DZELVARIN_TESTS=OFF", "-DZELVARIN_BENCH=OFF",
            ]
            if shutil.which("ccache"):
                configure += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
            subprocess.check_call(configure)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "_zelvarin", "-j", jobs])
        built = os.path.join(build_dir, "python", "zelvarin", name)
        if not os.path.isfile(built):
            sys.exit(f"{built} is missing: the build folder's module was not built for this interpreter "
                     f"({sys.executable})")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)

setup(
    packages=["zelvarin"],
    package_dir={"zelvarin": "apps/python/zelvarin"},
    package_data={"zelvarin": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("zelvarin._zelvarin", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-python"}},
    zip_safe=False,
)
