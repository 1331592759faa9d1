# Run after every link of the browser build (Web.cmake): writes the page's
# index.html with the sizes of the code and data (a compressing host may not
# say them) and sw.js with the page's version and files, then compresses each
# file beside itself as .gz and .br for hosts that serve those.
#   cmake -DPAGE=build-web/page -DSOURCE=web -P web/Page.cmake
file(SIZE ${PAGE}/ringout.wasm wasm_size)
file(SIZE ${PAGE}/ringout.data data_size)

# The version names every byte of the page, so any change makes a new cache.
file(GLOB files RELATIVE ${PAGE} ${PAGE}/*.png ${PAGE}/*.svg ${PAGE}/*.webmanifest)
list(APPEND files ringout.js ringout.wasm ringout.data)
list(SORT files)
set(hashes "")
foreach(file ${files})
  file(SHA256 ${PAGE}/${file} hash)
  string(APPEND hashes "${hash} ${file}\n")
endforeach()
foreach(file index.html sw.js)
  file(SHA256 ${SOURCE}/${file} hash)
  string(APPEND hashes "${hash} ${file}\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 version)

set(cached "\"./\"")
foreach(file ${files})
  string(APPEND cached ", \"${file}\"")
endforeach()

file(READ ${SOURCE}/index.html html)
string(REPLACE "@RINGOUT_SIZES@" "{ \"ringout.wasm\": ${wasm_size}, \"ringout.data\": ${data_size} }" html "${html}")
string(REPLACE "@RINGOUT_VERSION@" "${version}" html "${html}")
file(WRITE ${PAGE}/index.html.new "${html}")
file(READ ${SOURCE}/sw.js worker)
string(REPLACE "@RINGOUT_VERSION@" "${version}" worker "${worker}")
string(REPLACE "@RINGOUT_FILES@" "${cached}" worker "${worker}")
file(WRITE ${PAGE}/sw.js.new "${worker}")
file(RENAME ${PAGE}/index.html.new ${PAGE}/index.html)
file(RENAME ${PAGE}/sw.js.new ${PAGE}/sw.js)

# Images are compressed already.
file(GLOB compressed ${PAGE}/*.gz ${PAGE}/*.br)
if(compressed)
  file(REMOVE ${compressed})
endif()
foreach(file index.html sw.js ringout.js ringout.wasm ringout.data manifest.webmanifest icon.svg)
  if(EXISTS ${PAGE}/${file})
    execute_process(COMMAND gzip -9 -n -k -f ${PAGE}/${file} RESULT_VARIABLE gzip_failed)
    execute_process(COMMAND brotli -q 11 -k -f ${PAGE}/${file} RESULT_VARIABLE brotli_failed)
    if(gzip_failed OR brotli_failed)
      message(FATAL_ERROR "cannot compress ${PAGE}/${file} (gzip and brotli: scripts/install-deps)")
    endif()
  endif()
endforeach()
message(STATUS "page version ${version}")
