# The built-in language data: kavor-pack builds it from the sources in sources/ into the
# core resource bundle whenever a source or the packer changes.
set(KAVOR_DATA_VERSION "2026121601" CACHE STRING
    "Version of the built-in language data: the day it was made (YYYYMMDD) followed by a two-digit serial")
if(NOT KAVOR_DATA_VERSION MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "KAVOR_DATA_VERSION is not a positive number: ${KAVOR_DATA_VERSION}")
endif()

if(TARGET kavor-pack)
  set(data_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/corpus.txt
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/lexicon.tsv
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/suffixes.json
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/spellings.json
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/verb-endings.json)
  set(data_outputs)
  foreach(n dictionary.bin glosses.bin suffixes.json spellings.json verb-endings.json data-version.json)
    list(APPEND data_outputs ${KAVOR_CORE_BUNDLE}/${n})
  endforeach()
  add_custom_command(OUTPUT ${data_outputs}
    COMMAND kavor-pack data --sources ${CMAKE_CURRENT_SOURCE_DIR}/sources
            --output ${KAVOR_CORE_BUNDLE} --version ${KAVOR_DATA_VERSION}
    DEPENDS kavor-pack ${data_sources}
    COMMENT "Building the built-in language data"
    VERBATIM)
  list(APPEND bundle_outputs ${data_outputs})
endif()
