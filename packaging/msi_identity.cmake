# What identifies the MSI to Windows Installer, included by msi.cmake and
# manifests.cmake. The UpgradeCode is the same for every version, so that a
# higher one finds and replaces a lower one; never change it. The
# ProductCode is one per version, made from the version (a name-based UUID
# in the UpgradeCode's namespace), so that each version is one product that
# inventories, winget manifests and "msiexec /x {code}" can name.
set(ZORUZI_MSI_UPGRADE_CODE 480A9155-D9EC-4F70-BC03-D108275BCDB4)

function(zoruzi_msi_product_code version out_var)
  string(UUID code NAMESPACE "${ZORUZI_MSI_UPGRADE_CODE}" NAME "zoruzi ${version} x64" TYPE SHA1
         UPPER)
  set(${out_var} "${code}" PARENT_SCOPE)
endfunction()
