# The optimised build: the program that run.sh builds and starts is the one
# whose application tests and end-to-end walk test.sh runs. Sourced by both.
# optimised_configure <folder> [cmake options...]
optimised_configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DRUVEL_SANITIZER=none "$@"
}
