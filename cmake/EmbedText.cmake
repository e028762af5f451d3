# qel_embed_text(<target> <file>...)
# Embeds each text file as a constant string `qel::text::<symbol>` where the
# symbol is the file name with every non-alphanumeric character replaced by
# '_' (mask_field.frag.glsl -> mask_field_frag_glsl). The bytes are kept
# exactly, newlines included. A header <target>_texts.h declares them all.
set(QEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedTextFile.cmake)

function(qel_embed_text target)
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  file(MAKE_DIRECTORY ${gen_dir})
  set(header ${gen_dir}/${target}_texts.h)
  set(decls "// Generated: embedded text files of ${target}.\n#pragma once\nnamespace qel::text {\n")
  set(outputs)
  foreach(file ${ARGN})
    get_filename_component(abs ${file} ABSOLUTE)
    get_filename_component(name ${file} NAME)
    string(MAKE_C_IDENTIFIER ${name} symbol)
    set(out ${gen_dir}/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol} -P ${QEL_EMBED_SCRIPT}
      DEPENDS ${abs} ${QEL_EMBED_SCRIPT}
      COMMENT "Embedding ${name}")
    list(APPEND outputs ${out})
    string(APPEND decls "extern const char ${symbol}[];\n")
  endforeach()
  string(APPEND decls "}\n")
  if(EXISTS ${header})
    file(READ ${header} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL decls)
    file(WRITE ${header} "${decls}")
  endif()
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PUBLIC ${gen_dir})
endfunction()
