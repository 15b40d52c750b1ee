# Where CUPS keeps its filters and its PPD models: asked of cups-config, unless set. Both are
# found once here, for the folders that install into them and the test of the install.
function(qor_cups_path variable flag fallback description)
  set(${variable} "" CACHE PATH "${description} (empty: ask cups-config ${flag})")
  if(NOT ${variable})
    execute_process(COMMAND cups-config ${flag} OUTPUT_VARIABLE answer
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT (rc EQUAL 0 AND answer))
      set(answer ${fallback})
    endif()
    set(${variable} ${answer} PARENT_SCOPE)
  endif()
endfunction()

qor_cups_path(QOR_CUPS_SERVERBIN --serverbin /usr/lib/cups
              "CUPS server directory the filter installs under")
qor_cups_path(QOR_CUPS_DATADIR --datadir /usr/share/cups
              "CUPS data directory whose model folder receives the PPDs")
