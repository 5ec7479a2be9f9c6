# The analyzer's lists: installed from the npm registry (pinned by package-lock.json) and the Debian
# word lists, turned into a table of key hashes that a generated source compiles into the library.
find_program(BRISEL_NODE node REQUIRED)
find_program(BRISEL_NPM npm REQUIRED)

function(brisel_server_attach_gazetteers target)
  set(data_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/generated/gazetteer_blobs.cpp")
  add_custom_command(
    OUTPUT "${generated}" "${generated}.hashes.bin" "${generated}.flags.bin"
    COMMAND bash "${data_dir}/install_packages.sh"
    COMMAND "${BRISEL_NODE}" "${data_dir}/build_gazetteers.mjs" "${generated}"
    DEPENDS "${data_dir}/package.json" "${data_dir}/package-lock.json" "${data_dir}/install_packages.sh"
            "${data_dir}/build_gazetteers.mjs" "${data_dir}/lists/nationalities.txt"
            "${data_dir}/lists/religions.txt" /usr/share/dict/french /usr/share/dict/american-english
    COMMENT "Extracting the analyzer's name, place and word lists"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}")
endfunction()
