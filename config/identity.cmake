# The identity and build settings of Veskora CRM: the one source for the compiled-in
# configuration, the executable's version resource and the installers.
set(VESKORA_PRODUCT_NAME "Veskora CRM")
set(VESKORA_VERSION "0.1.1")
set(VESKORA_COMPANY "Veskora Ltd")
set(VESKORA_DESCRIPTION "Veskora recruitment CRM desktop shell")
set(VESKORA_PACKAGE_NAME "veskora-crm")
set(VESKORA_CRM_HOST "app.veskora.com" CACHE STRING "Host name of the hosted CRM (release address https://<host>/)")
set(VESKORA_IDENTIFIER "com.veskora.desk.crm" CACHE STRING "Application identifier (reverse domain, last label crm)")
option(VESKORA_DEV_BUILD "Open the development address http://localhost:3000/ instead of the release address" OFF)
