components {
  id: "script"
  component: "/main/spawner.scriptc"
}
components {
  id: "factory"
  component: "/main/child.factoryc"
}
