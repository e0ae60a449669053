components {
  id: "label"
  component: "/main/hello.labelc"
}
components {
  id: "script"
  component: "/main/main.scriptc"
}
