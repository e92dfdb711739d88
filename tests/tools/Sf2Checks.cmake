# The SoundFont import of every preset of the TimGM6mb bank against the struct-based reading of
# tests/tools/sf2_expect.py (importers_tests checks one preset on its own).
if(TARGET importers_tests)
    add_test(NAME importers_sf2_all_presets
        COMMAND ${CMAKE_COMMAND} -E env NOTARA_SF2_ALL_PRESETS=1
            $<TARGET_FILE:importers_tests> --gtest_filter=Sf2Import.TimGm6mbZonesMatchAnIndependentReading)
    set_tests_properties(importers_sf2_all_presets PROPERTIES LABELS "e2e" TIMEOUT 600)
endif()
