# kvn_add_model_program(NAME name TEMPLATE implicit|explicit
#                       DESCRIPTION file [MODEL name] | SOURCES ...  [SOURCES ...] [LIBRARIES ...]
#                       [REVISION current|earlier] [OUTPUT_DIRECTORY dir])
# Builds one model program from a main-program template, the run-time library and either the
# model's description (its C++ is generated into the build folder at build time; SOURCES then
# adds the submodels that only this model uses) or hand-written model sources. A generated
# model also gives the object library name_model, for tests that call its functions directly.
# The description's 'model' line names the program; a second build of another program's
# description gives that program's name as MODEL.
function(kvn_add_model_program)
  cmake_parse_arguments(KVN "" "NAME;TEMPLATE;REVISION;OUTPUT_DIRECTORY;DESCRIPTION;MODEL"
                        "SOURCES;LIBRARIES" ${ARGN})
  if(NOT KVN_NAME OR NOT KVN_TEMPLATE)
    message(FATAL_ERROR "kvn_add_model_program needs NAME and TEMPLATE")
  endif()
  if(NOT KVN_SOURCES AND NOT KVN_DESCRIPTION)
    message(FATAL_ERROR "kvn_add_model_program needs a DESCRIPTION or SOURCES")
  endif()
  if(NOT KVN_REVISION)
    set(KVN_REVISION current)
  endif()
  if(NOT KVN_MODEL)
    set(KVN_MODEL ${KVN_NAME})
  endif()
  set(template kvn_${KVN_TEMPLATE}_template)
  if(KVN_REVISION STREQUAL "earlier")
    set(template kvn_${KVN_TEMPLATE}_earlier_template)
  endif()
  if(NOT TARGET ${template})
    message(FATAL_ERROR "kvn_add_model_program: no ${KVN_REVISION} revision of template '${KVN_TEMPLATE}'")
  endif()
  set(model_sources ${KVN_SOURCES})
  set(definitions)
  if(KVN_REVISION STREQUAL "earlier")
    set(revision_source ${CMAKE_CURRENT_BINARY_DIR}/${KVN_NAME}_revision.cpp)
    file(WRITE ${revision_source}
         "extern \"C\" const int kvnRuntimeEarlierRevision = 1;\n")
    list(APPEND definitions KVN_EARLIER_REVISION=1)
  endif()
  if(KVN_TEMPLATE STREQUAL "explicit")
    list(APPEND definitions KVN_EXPLICIT_MODEL=1)
  endif()
  if(KVN_DESCRIPTION)
    get_filename_component(description ${KVN_DESCRIPTION} ABSOLUTE)
    get_filename_component(description_dir ${description} DIRECTORY)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${KVN_NAME}_model.cpp)
    add_custom_command(
      OUTPUT ${generated}
      COMMAND kvn-modelgen --form ${KVN_TEMPLATE} --model ${KVN_MODEL}
              --library ${PROJECT_SOURCE_DIR}/models/library.kvn --depfile ${generated}.d
              -o ${generated} ${description}
      DEPENDS kvn-modelgen ${description}
      DEPFILE ${generated}.d
      COMMENT "Generating the model code of ${KVN_NAME}"
      VERBATIM)
    # The model's code and its own submodels, once, for the program and for tests.
    add_library(${KVN_NAME}_model OBJECT ${generated} ${model_sources})
    target_include_directories(${KVN_NAME}_model PUBLIC ${description_dir})
    target_link_libraries(${KVN_NAME}_model PUBLIC ${KVN_LIBRARIES} kvnrt)
    target_compile_definitions(${KVN_NAME}_model PUBLIC ${definitions})
    set(model_sources $<TARGET_OBJECTS:${KVN_NAME}_model>)
  endif()
  add_executable(${KVN_NAME} ${model_sources} ${revision_source}
                 $<TARGET_OBJECTS:${template}>)
  target_link_libraries(${KVN_NAME} PRIVATE ${KVN_LIBRARIES} kvnrt)
  target_compile_definitions(${KVN_NAME} PRIVATE ${definitions})
  if(KVN_OUTPUT_DIRECTORY)
    set_target_properties(${KVN_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KVN_OUTPUT_DIRECTORY})
  else()
    set_target_properties(${KVN_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/programs)
  endif()
  # What another build of the same program (a timed one, for the benchmarks) links.
  set_target_properties(${KVN_NAME} PROPERTIES KVN_TEMPLATE_TARGET ${template}
                        KVN_MODEL_LIBRARIES "${KVN_LIBRARIES}"
                        KVN_REVISION_SOURCE "${revision_source}")
  set_property(GLOBAL APPEND PROPERTY KVN_MODEL_PROGRAMS ${KVN_NAME})
endfunction()
