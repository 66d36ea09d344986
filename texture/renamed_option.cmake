# renamed_option(<old> <new>): the value a build gave an option under the name it had before
# its project's prefix (-DSANITIZE=ON for TEXTURE_DEMO_SANITIZE), taken once with a
# deprecation message. Call it after option(<new> ...), whose help text the old option had.
include_guard(GLOBAL)

function(renamed_option old new)
    if(NOT DEFINED CACHE{${old}})
        return()
    endif()
    # Ours only: given on the command line (no type yet), or left by an earlier configure of
    # this tree (the same help text). A parent project's own option of that name stays its own.
    get_property(type CACHE ${old} PROPERTY TYPE)
    get_property(old_help CACHE ${old} PROPERTY HELPSTRING)
    get_property(help CACHE ${new} PROPERTY HELPSTRING)
    if(NOT type STREQUAL "UNINITIALIZED" AND NOT old_help STREQUAL help)
        return()
    endif()
    message(DEPRECATION "${old} is now ${new}; ${old}=${${old}} taken this once, set ${new} "
                        "from now on")
    set(${new} "${${old}}" CACHE BOOL "${help}" FORCE)
    # Gone from the cache once read, so that the next configure keeps the new name's value.
    unset(${old} CACHE)
endfunction()
