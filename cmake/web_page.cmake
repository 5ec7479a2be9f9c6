# Builds the page from web/ in both modes: desktop mode (carried inside the program) and web mode
# (served to browsers from the bundle's Resources/static).
# Inputs: WEB (the web/ folder), NPM, DESKTOP_OUT, STATIC_OUT, KIT_OUT (SvelteKit's working folder,
# a name inside web/ so that it resolves web/node_modules) and STAMP (touched when both are built).
#
# Other builds may run in web/ at the same time, so this one writes only to its own folders: the
# outputs through BRISEL_WEB_OUT and SvelteKit's intermediate files through BRISEL_KIT_OUT.

set(own_kit_out ${CMAKE_COMMAND} -E env "BRISEL_KIT_OUT=${KIT_OUT}")

function(run_in_web what)
  execute_process(COMMAND ${ARGN}
                  WORKING_DIRECTORY "${WEB}"
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${output}\nThe page's ${what} failed (${status}); the lines above say why.")
  endif()
endfunction()

# The stamp goes first so that a build that fails below is tried again next time.
file(REMOVE "${STAMP}")

# npm writes node_modules/.package-lock.json at the end of every install, so it is older than
# package-lock.json only when the lock file changed since (or an install was cut short).
set(installed "${WEB}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${WEB}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "Installing the page's packages (npm ci)")
  run_in_web("package install" ${own_kit_out} "${NPM}" ci --no-audit --no-fund)
endif()

# web/tsconfig.json extends .svelte-kit/tsconfig.json, and Vite reads it for every TypeScript file
# whatever the working folder; `svelte-kit sync` writes it (npm run check does too). A fresh clone
# has none yet.
if(NOT EXISTS "${WEB}/.svelte-kit/tsconfig.json")
  run_in_web("type set-up (svelte-kit sync)" ${CMAKE_COMMAND} -E env --unset=BRISEL_KIT_OUT
             "${NPM}" exec --no -- svelte-kit sync)
endif()

run_in_web("desktop-mode build" ${own_kit_out} "BRISEL_WEB_OUT=${DESKTOP_OUT}" "${NPM}" run build)
run_in_web("web-mode build" ${own_kit_out} "BRISEL_WEB_OUT=${STATIC_OUT}" "${NPM}" run build:web)
foreach(out IN ITEMS "${DESKTOP_OUT}" "${STATIC_OUT}")
  if(NOT EXISTS "${out}/index.html")
    message(FATAL_ERROR "The page build left no index.html in ${out}")
  endif()
endforeach()
# Nothing in SvelteKit's working folder is reused by the next build.
file(REMOVE_RECURSE "${WEB}/${KIT_OUT}")
file(TOUCH "${STAMP}")
